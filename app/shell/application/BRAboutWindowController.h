#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QTextBrowser;

// The about box: the application's name and version, and two buttons that show the credits and
// the licence agreement in a sheet over it.
class BRAboutWindowController : public QDialog {
    Q_OBJECT
public:
    static BRAboutWindowController* windowController(QWidget* parent = nullptr);

    // "<short version> (<build>)".
    static QString versionString();
    void setWindowDidCloseBlock(std::function<void()> block) { m_windowDidCloseBlock = std::move(block); }

    void openAcknowledgement();
    void openLicense();
    void closeSheet();

    // The text the sheet shows (HTML).
    QString acknowledgementString() const { return m_acknowledgementString; }
    QDialog* acknowledgementWindow() const { return m_acknowledgementWindow; }
    QTextBrowser* acknowledgementTextView() const { return m_acknowledgementTextView; }
    QPushButton* acknowledgementButton() const { return m_acknowledgementButton; }
    QPushButton* licenseButton() const { return m_licenseButton; }
    QLabel* versionLabel() const { return m_version; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    explicit BRAboutWindowController(QWidget* parent);
    void showResource(const QString& resource);
    void windowDidClose();

    QLabel* m_version = nullptr;
    QPushButton* m_acknowledgementButton = nullptr;
    QPushButton* m_licenseButton = nullptr;
    QDialog* m_acknowledgementWindow = nullptr;
    QTextBrowser* m_acknowledgementTextView = nullptr;
    QString m_acknowledgementString;
    std::function<void()> m_windowDidCloseBlock;
    bool m_closed = false;
};
