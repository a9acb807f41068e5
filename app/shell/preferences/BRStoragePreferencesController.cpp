/*
 * Builds the pane for download storage: the space in use, the limit, the download switches and
 * local-network sharing. The controls are bound to their settings, while the size label follows
 * two signals of the shared CacheManager. The button opens a sheet listing the downloads, and
 * m_storageSheetController marks that sheet as open until its closing callback clears it.
 */
#include "BRStoragePreferencesController.h"

#include "BRDefaultsBinding.h"
#include "BRStorageSheetController.h"
#include "CacheManager.h"
#include "Localization.h"
#include "MediaSettings.h"
#include "PlaybackSettings.h"
#include "StoreSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

BRStoragePreferencesController::BRStoragePreferencesController(QWidget* parent)
    : BRPreferencesPane(QStringLiteral("storage"), QStringLiteral("Storage"), QStringLiteral("SWStorage"),
                        parent) {
    auto* form = new QFormLayout(this);
    form->setContentsMargins(24, 20, 24, 20);
    form->setLabelAlignment(Qt::AlignRight);
    m_size = new QLabel(this);
    m_size->setObjectName(QStringLiteral("downloadedContentSize"));
    m_show = new QPushButton(QStringLiteral("Show Downloads…"), this);
    m_show->setObjectName(QStringLiteral("showDownloadedContentButton"));
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(m_size);
    sizeRow->addStretch(1);
    sizeRow->addWidget(m_show);
    form->addRow(new QLabel(QStringLiteral("Downloads use:"), this), sizeRow);
    m_limit = new QComboBox(this);
    m_limit->setObjectName(QStringLiteral("storageLimitPopUpButton"));
    // In MB; 0 is no limit.
    BRDefaultsBinding::bindComboBox(m_limit, MediaSettings::kAutoCacheStorageLimit,
                                    {{QStringLiteral("No limit"), 0},
                                     {QStringLiteral("1 GB"), 1024},
                                     {QStringLiteral("2 GB"), 2048},
                                     {QStringLiteral("5 GB"), 5120},
                                     {QStringLiteral("10 GB"), 10240},
                                     {QStringLiteral("20 GB"), 20480},
                                     {QStringLiteral("50 GB"), 51200}});
    form->addRow(new QLabel(QStringLiteral("Storage limit:"), this), m_limit);
    auto* note =
        new QLabel(QStringLiteral("Over the limit, the oldest downloads go first, played ones before "
                                  "unplayed; Favorites keep theirs."),
                   this);
    note->setWordWrap(true);
    form->addRow(QString(), note);
    // Each row gives a label and the setting it controls. The key also becomes the box's object
    // name, so a box can be found by its setting. A further plain switch needs only another row.
    const struct {
        const char* title;
        QString key;
    } switches[] = {
        {"Download new audio episodes", StoreSettings::kAutoCacheNewAudioEpisodes},
        {"Download new video episodes", StoreSettings::kAutoCacheNewVideoEpisodes},
        {"Delete episodes after playing them to the end", PlaybackSettings::kAutoDeleteAfterFinishedPlaying},
        {"Delete episodes when marked as played", StoreSettings::kAutoDeleteAfterMarkedAsPlayed},
    };
    for (const auto& entry : switches) {
        auto* box = new QCheckBox(QString::fromUtf8(entry.title), this);
        box->setObjectName(entry.key);
        BRDefaultsBinding::bindCheckBox(box, entry.key);
        form->addRow(QString(), box);
    }
    // Both halves of the local-network file service: serving the downloads and fetching from peers.
    m_sharing = new QCheckBox(
        QStringLiteral("Share downloads with Brimlet on other computers on this network"), this);
    m_sharing->setObjectName(CacheManager::kEnableLocalNetworkSharingKey);
    BRDefaultsBinding::bindCheckBox(m_sharing, CacheManager::kEnableLocalNetworkSharingKey);
    form->addRow(QString(), m_sharing);
    auto* sharingNote =
        new QLabel(QStringLiteral("Your downloads are offered to them and theirs are used first, "
                                  "checked against the podcast's server. Anyone on the "
                                  "network can see which episodes you have downloaded."),
                   this);
    sharingNote->setWordWrap(true);
    form->addRow(QString(), sharingNote);
    connect(m_show, &QPushButton::clicked, this, &BRStoragePreferencesController::showDownloadedContent);
    auto updateSize = [this] { m_size->setText(downloadedContentSizeString()); };
    // Both the byte count and the set of cached episodes can change the size, so either signal
    // refreshes the label. The pane as context ends the connections when it is destroyed, since
    // the cache manager is shared.
    connect(cacheManager(), &CacheManager::numberOfDownloadedBytesChanged, this, updateSize);
    connect(cacheManager(), &CacheManager::cachedEpisodesChanged, this, updateSize);
    // The signals report only later changes, so the label needs this first call to have a text at
    // all.
    updateSize();
}

CacheManager* BRStoragePreferencesController::cacheManager() const {
    return CacheManager::sharedCacheManager();
}

// Uses the sheet's own formatter, so the pane and the sheet write sizes in the same way.
QString BRStoragePreferencesController::downloadedContentSizeString() const {
    return BRStorageSheetController::fileSizeString(cacheManager()->numberOfDownloadedBytes());
}

// Does nothing while a sheet is already open, so repeated clicks don't stack sheets.
void BRStoragePreferencesController::showDownloadedContent() {
    if (m_storageSheetController)
        return;
    BRStorageSheetController* sheet = BRStorageSheetController::windowController(window());
    m_storageSheetController = sheet;
    // The pane may be gone by the time the sheet ends. The guarded pointer turns null then, and
    // the callback leaves the member alone.
    QPointer<BRStoragePreferencesController> self(this);
    sheet->beginSheetForWindow(window(), [self, sheet](bool) {
        // The callback belongs to the sheet's own closing, so deletion is put off until control is
        // back in the event loop. Because the sheet still exists until then, the member is cleared
        // by hand below; otherwise a click in between would be ignored.
        sheet->deleteLater();
        if (self)
            self->m_storageSheetController = nullptr;
    });
}
