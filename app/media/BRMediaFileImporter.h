#pragma once

#include "BRActivity.h"
#include "Error.h"
#include "Logger.h"
#include "Url.h"

#include <QStringList>

#include <functional>
#include <memory>

class CDEpisode;
class CDFeed;
struct BRMetadataAsset;

// An importer of one file the user hands the application.
class BRFileImporter {
public:
    // (success, the episode the file now belongs to or none, the error or none); called exactly
    // once, on the main thread.
    using Completion = std::function<void(bool success, CDEpisode* episode, const Error& error)>;
    virtual ~BRFileImporter() = default;
    virtual Url url() const = 0;
    virtual void startImporting(Completion completion) = 0;
};

// Imports a media file as the download of its episode: the tags name the podcast (feed URL) and
// the episode (guid); the podcast is subscribed or reloaded when needed, the episode is created
// from the tags when the feed does not list it, and the file is copied into the downloads. The
// episode becomes unplayed and starred. An activity shows while it runs; "MediaFileImporter.log"
// gets a line for each failure.
class BRMediaFileImporter : public BRFileImporter, public std::enable_shared_from_this<BRMediaFileImporter> {
public:
    // How a reload error reaches the user (the shell hands over the application's standard error
    // alert); without one the error is only logged.
    using ErrorPresenter = std::function<void(const Error&)>;

    explicit BRMediaFileImporter(const Url& url, ErrorPresenter errorPresenter = {});
    ~BRMediaFileImporter() override;

    Url url() const override { return m_url; }
    void startImporting(Completion completion) override;
    BRActivityPtr activity() const { return m_activity; }

private:
    void continueWithMetadata(const BRMetadataAsset& metadata);
    void fetchFeed(const BRMetadataAsset& metadata);
    void importFileForEpisode(CDEpisode* episode);
    void createEpisode(CDFeed* feed, const BRMetadataAsset& metadata);
    void setDurationOfEpisode(CDEpisode* episode, const BRMetadataAsset& metadata);
    // Fails unless the tags can make an episode (title, date, guid, feed address).
    bool canCreateEpisode(const BRMetadataAsset& metadata);
    // `reason` tells the user what went wrong (the error's recovery suggestion).
    void completeWithError(const QString& description, const QString& reason);
    void end(bool success, CDEpisode* episode, const Error& error);

    Url m_url;
    ErrorPresenter m_errorPresenter;
    BRActivityPtr m_activity;
    std::unique_ptr<Logger> m_logger;
    Completion m_completion;
    bool m_ended = false;
};

// "mp3", "m4a", "mp4", in this order: the import command's open panel allows these.
QStringList SupportedMediaFileExtensions();
// Whether the extension is one of them, ignoring case.
bool IsSupportedMediaFileExtension(const QString& extension);
// A new importer when the file's extension is supported, else none.
std::shared_ptr<BRMediaFileImporter>
MediaFileImporterForURL(const Url& fileURL, BRMediaFileImporter::ErrorPresenter errorPresenter = {});
