/*
 * Hands ValueTransformer one shared instance per name. A transformer is then found by its string
 * alone, so each spelling here has to match what the lookups ask for. The directory's transformers
 * are added by their own function in the middle of the run.
 */
#include "BRValueTransformerRegistration.h"

#include "BRCleanEpisodeTitleValueTransformer.h"
#include "BRDirectoryValueTransformers.h"
#include "BRDurationValueTransformer.h"
#include "BRLocalizedStringValueTransformer.h"
#include "BRPubdateValueTransformer.h"
#include "BRRemainingDurationValueTransformer.h"
#include "BRSubscriptionEpisodesCountTransformer.h"
#include "BRTimecodeValueTransformer.h"

#include <memory>

void BRValueTransformerRegistration::registerValueTransformers() {
    // In this order; the directory's title and subtitle transformers follow the duration
    // transformer.
    ValueTransformer::setValueTransformer(std::make_shared<BRSubscriptionEpisodesCountTransformer>(),
                                          QStringLiteral("BRSubscriptionEpisodesCountTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<BRCleanEpisodeTitleValueTransformer>(),
                                          QStringLiteral("BRCleanEpisodeTitleValueTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<BRPubdateValueTransformer>(),
                                          QStringLiteral("BRPubdateValueTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<BRRemainingDurationValueTransformer>(),
                                          QStringLiteral("BRRemainingDurationValueTransformer"));
    // The remaining-duration transformer above words its result through the transformer of this
    // name, as its header says. Renaming this entry would break that one too, and a remaining time
    // can be worded only once this call has run.
    ValueTransformer::setValueTransformer(std::make_shared<BRDurationValueTransformer>(),
                                          QStringLiteral("BRDurationValueTransformer"));
    BRRegisterDirectoryValueTransformers();
    ValueTransformer::setValueTransformer(std::make_shared<BRLocalizedStringValueTransformer>(),
                                          QStringLiteral("BRLocalizedStringValueTransformer"));
    // The name is the class's own constant rather than a literal, so code that uses kName follows
    // a change of it.
    ValueTransformer::setValueTransformer(std::make_shared<BRTimecodeValueTransformer>(),
                                          BRTimecodeValueTransformer::kName);
}
