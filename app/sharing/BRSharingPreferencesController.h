#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class BRSharingManager;
class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

// A row of the pane's service list: the selection band stretched over the selected row (grey while
// the window is in the background), the service's logo (tinted white with a shadow when
// selected) and its name (white with a shadow when selected, else black, grey when switched off).
class BRSharingPreferencesTableCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The item data role that holds whether the service is switched on.
    static constexpr int ServiceEnabledRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The logo as the row shows it; a service without a logo gets a neutral one with its initial.
    static QImage image(const QImage& logo, const QString& name, bool selected);
    static QColor textFieldTextColor(bool selected, bool serviceEnabled);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The "Sharing" pane of the preferences: every loaded service by name with its logo; for the
// selected one its switch, its account line with Sign In / Sign Out when it has an account, and
// its own settings view below a separator. Switched-off services are listed in grey.
class BRSharingPreferencesController : public QWidget {
    Q_OBJECT
public:
    explicit BRSharingPreferencesController(BRSharingManager* sharingManager, QWidget* parent = nullptr);
    ~BRSharingPreferencesController() override;

    // The toolbar item of the pane in the preferences window.
    static QString toolbarItemIdentifier() { return QStringLiteral("sharing"); }
    static QString toolbarItemLabel();
    static QString toolbarItemImage() { return QStringLiteral("SWSharing"); }

    // The host's services sorted by name, letter case ignored.
    QList<QObject*> services() const;
    // The selected service, else the first.
    QObject* selectedService() const;
    void selectService(QObject* service);
    bool serviceEnabled() const;
    void setServiceEnabled(bool enabled);
    bool authenticationNotAvailable() const;
    // The account line: the account's name ("unknown" without one), "not authorized", or empty
    // when the service has no account.
    QString account() const;
    QColor accountTextColor() const;
    QString signoutButtonTitle() const;
    bool separatorShown() const;
    // Signs the selected service out when it has an account, else in (as a sheet of this window).
    void toggleSignInOut();
    // Lists the services again (plug-ins installed while the pane was open).
    void reloadServices();

private:
    void layoutSubviews();
    void updateRowColors();

    QPointer<BRSharingManager> m_sharingManager;
    QList<QObject*> m_services;
    QListWidget* m_list;
    QCheckBox* m_enabled;
    QLabel* m_account;
    QPushButton* m_signButton;
    QFrame* m_separator;
    QWidget* m_servicePreferencesHostView;
    QPointer<QWidget> m_embedded;
};
