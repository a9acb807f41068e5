#pragma once

#include <QObject>
#include <QPointer>

class QLineEdit;
class QToolButton;
class QWidget;

// The title-bar toolbar: the downloads button (shown while downloading) and the search field.
// The downloads popover arrives with the downloads pane; until then the button only shows.
class BRWindowToolbar : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool downloadButtonHidden READ downloadButtonHidden WRITE setDownloadButtonHidden NOTIFY
                   downloadButtonHiddenChanged)
public:
    explicit BRWindowToolbar(QObject* parent = nullptr);
    ~BRWindowToolbar() override;

    QWidget* view();
    QLineEdit* searchField();
    QToolButton* downloadsButton();

    bool downloadButtonHidden() const { return m_downloadButtonHidden; }
    void setDownloadButtonHidden(bool hidden);

Q_SIGNALS:
    void downloadButtonHiddenChanged(bool hidden);

private:
    void loadView();

    QPointer<QWidget> m_view;
    QLineEdit* m_searchField = nullptr;
    QToolButton* m_downloadsButton = nullptr;
    bool m_downloadButtonHidden = true;
};
