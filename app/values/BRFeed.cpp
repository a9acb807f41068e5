/*
 * Keeps episode hashes in step with the feed's address; emptiness is compared too, because
 * objectHashFor writes "(null)" for an empty one.
 */
#include "BRFeed.h"

void BRFeed::setSourceURL(const Url& url) {
    if (url == m_sourceURL && url.isEmpty() == m_sourceURL.isEmpty())
        return;
    m_sourceURL = url;
    for (const BREpisodePtr& episode : m_episodes)
        episode->setObjectHash(BREpisode::objectHashFor(m_sourceURL, episode->guid()));
}
