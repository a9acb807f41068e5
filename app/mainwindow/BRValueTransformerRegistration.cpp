/*
 * Registers six value transformers, each a new shared object under its own class name as the key.
 * Code that holds just such a name, and not the class, can then reach the transformer through the
 * registry, so this has to run before the first lookup of one of these names.
 */
#include "BRValueTransformerRegistration.h"

#include "BRCleanEpisodeTitleValueTransformer.h"
#include "BRDurationValueTransformer.h"
#include "BRLocalizedStringValueTransformer.h"
#include "BRPubdateValueTransformer.h"
#include "BRRemainingDurationValueTransformer.h"
#include "BRSubscriptionEpisodesCountTransformer.h"

#include <memory>

// The keys are plain strings, not derived from the types: renaming a class leaves its key as it
// was, and code that asks for a key must spell it exactly as here. No reference to the
// transformers is kept in this function.
void BRValueTransformerRegistration::registerValueTransformers() {
    // In this order; the directory's title and subtitle transformers and the player's time-code
    // transformer register themselves in their places when those subsystems are built.
    ValueTransformer::setValueTransformer(std::make_shared<BRSubscriptionEpisodesCountTransformer>(),
                                          QStringLiteral("BRSubscriptionEpisodesCountTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<BRCleanEpisodeTitleValueTransformer>(),
                                          QStringLiteral("BRCleanEpisodeTitleValueTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<BRPubdateValueTransformer>(),
                                          QStringLiteral("BRPubdateValueTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<BRRemainingDurationValueTransformer>(),
                                          QStringLiteral("BRRemainingDurationValueTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<BRDurationValueTransformer>(),
                                          QStringLiteral("BRDurationValueTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<BRLocalizedStringValueTransformer>(),
                                          QStringLiteral("BRLocalizedStringValueTransformer"));
}
