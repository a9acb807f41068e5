#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class BRDownloadsTableRowView;
class CDEpisode;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// One row of the downloads popover.
struct BRDownload {
    QString title;
    QString status;
    float progress = 0;
    CDEpisode* episode = nullptr;
    // Nothing known yet, or the file is complete: the indicator shows no fraction.
    bool indeterminate() const { return progress <= 0 || progress >= 1; }
};

// The popover that lists every queued or running download with its status, progress and a cancel
// button, and pauses or cancels them all. It follows the download manager while it is open and
// tells its owner how tall it wants to be (40 points plus 57 per row).
class BRDownloadsPopoverViewController : public QFrame {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 57;
    static constexpr int kChromeHeight = 40;

    explicit BRDownloadsPopoverViewController(QWidget* parent = nullptr);
    ~BRDownloadsPopoverViewController() override;
    static BRDownloadsPopoverViewController* viewController(QWidget* parent = nullptr) {
        return new BRDownloadsPopoverViewController(parent);
    }

    const QList<BRDownload>& downloads() const { return m_downloads; }
    QSize contentSize() const { return m_contentSize; }
    // Called after every layout with the number of rows and the wanted size.
    void setContentSizeChanged(std::function<void(unsigned count, QSize size)> callback) {
        m_contentSizeChanged = std::move(callback);
    }
    QPushButton* pauseButton() const { return m_pauseButton; }
    QPushButton* cancelAllButton() const { return m_cancelAllButton; }
    // The row's view, or none past the rows.
    BRDownloadsTableRowView* rowView(int row) const {
        return row >= 0 && row < m_rowWidgets.size() ? m_rowWidgets[row].row : nullptr;
    }

    QString statusForEpisode(CDEpisode* episode) const;
    // "m:ss" of whole seconds; the minutes are not capped at 60.
    static QString timeLeftText(double seconds);
    void updateTableData();
    void layoutSubviews();
    void togglePause();
    void cancelAll();
    // The row's cancel button; the episode is not downloaded automatically again.
    void cancelDownload(int row);
    // Whether the row draws its separator line (all but the last).
    bool drawsSeparator(int row) const { return row < m_downloads.size() - 1; }

private:
    struct RowWidgets {
        BRDownloadsTableRowView* row = nullptr;
        QLabel* title = nullptr;
        QLabel* status = nullptr;
        QProgressBar* progress = nullptr;
    };
    void updateRowWidgets();

    QList<BRDownload> m_downloads;
    QList<RowWidgets> m_rowWidgets;
    QVBoxLayout* m_rowsLayout = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QPushButton* m_cancelAllButton = nullptr;
    QSize m_contentSize;
    std::function<void(unsigned, QSize)> m_contentSizeChanged;
};
