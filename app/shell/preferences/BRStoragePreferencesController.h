#pragma once

#include "BRStorageSheetController.h"
#include "PreferencesController.h"

#include <QPointer>

class CacheManager;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The Storage pane: how much the downloads take, the storage limit and the download switches,
// and the sheet that lists every download.
class BRStoragePreferencesController : public BRPreferencesPane {
    Q_OBJECT
public:
    explicit BRStoragePreferencesController(QWidget* parent = nullptr);

    CacheManager* cacheManager() const;
    // The finished and partial downloads' size, as a byte count.
    QString downloadedContentSizeString() const;
    // Opens the sheet of downloads on the pane's window.
    void showDownloadedContent();
    BRStorageSheetController* storageSheetController() const { return m_storageSheetController; }

    QLabel* sizeLabel() const { return m_size; }
    QComboBox* storageLimitPopUpButton() const { return m_limit; }
    QPushButton* showDownloadedContentButton() const { return m_show; }
    QCheckBox* localNetworkSharingCheckBox() const { return m_sharing; }

private:
    QLabel* m_size = nullptr;
    QComboBox* m_limit = nullptr;
    QPushButton* m_show = nullptr;
    QCheckBox* m_sharing = nullptr;
    QPointer<BRStorageSheetController> m_storageSheetController;
};
