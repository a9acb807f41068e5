#pragma once

#include "BRSourceTableCellView.h"
#include "BRWindowPorts.h"
#include "Url.h"

class BRSourcesNumberTextFieldCell;
class BRSourcesSecondaryTextFieldCell;
class CDFeed;

// One subscribed feed in the subscriptions list: its artwork, name, author, episode count and
// unplayed badge. The name is edited in place (the list's editor sits over textField); an empty
// name is refused without an alert. The cell lets mouse events through to the list.
class BRSubscriptionTableCellView : public BRSourceTableCellView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;
    static constexpr int kArtworkSize = 56;

    // The row asks the ports' subscription manager why a refresh failed and their artwork source for
    // the picture.
    explicit BRSubscriptionTableCellView(const BRWindowPorts& ports, QWidget* parent = nullptr);
    ~BRSubscriptionTableCellView() override;

    CDFeed* objectValue() const { return m_feed; }
    void setObjectValue(CDFeed* feed);
    // Reads the feed's values again (a name, a count or the artwork URL changed).
    void refresh();

    ManagedObject* representedObject() const override;
    QString editableName() const override { return subscriptionName(); }
    bool takeEditedName(const QString& name) override;

    BRSourcesSecondaryTextFieldCell* authorTextField() const { return m_authorTextField; }
    BRSourcesSecondaryTextFieldCell* countsTextField() const { return m_countsTextField; }
    BRSourcesNumberTextFieldCell* unplayedCountTextField() const { return m_unplayedCountTextField; }

    // The feed's display name: its user-defined name, else its title.
    QString subscriptionName() const;
    // The row's tooltip: the whole name, and the line under it when that says why a refresh failed.
    QString toolTipText() const;
    void setSubscriptionName(const QString& name);
    // Only a name that is not empty is taken.
    static bool validateSubscriptionName(const QString& name);

    // Places the fields: the badge at the right unless its count is 0, the text column up to
    // 10 points before it (or before the right edge without it).
    void layoutSubviews();
    // The artwork: the placeholder at once, then the cached picture, else a request for it.
    void updateImage();
    double backScaleFactor() const { return m_backScaleFactor; }

    // The row's picture while it is dragged: a light card with the artwork, the name in black,
    // the author and counts in dark grey, and a thin frame.
    QPixmap draggingImage() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void cancelImageRequests();
    void setImage(const QImage& image);

    BRWindowPorts m_ports;
    CDFeed* m_feed = nullptr;
    BRSourcesSecondaryTextFieldCell* m_authorTextField;
    BRSourcesSecondaryTextFieldCell* m_countsTextField;
    BRSourcesNumberTextFieldCell* m_unplayedCountTextField;
    double m_backScaleFactor = 0;
    bool m_requestPending = false;
    Url m_imageURL; // the artwork URL the image view was last chosen for
};
