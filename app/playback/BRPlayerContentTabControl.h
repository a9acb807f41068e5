#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class BRPlayerContentTabItem;
class QAbstractButton;
class QLabel;

// The strip of tabs over the player panel: three equal segments (the last takes what rounding
// leaves), a glow bar under the tab that is on, and the strip's own background per style.
class BRPlayerContentTabControl : public QWidget {
    Q_OBJECT
public:
    explicit BRPlayerContentTabControl(QWidget* parent = nullptr);
    ~BRPlayerContentTabControl() override;

    QList<BRPlayerContentTabItem*> items() const { return m_items; }
    void setItems(const QList<BRPlayerContentTabItem*>& items);
    bool hudStyle() const { return m_hudStyle; }
    void setHudStyle(bool hud);

    // Turns the item on and the others off, moving the glow, without calling back.
    void selectItem(BRPlayerContentTabItem* item);
    // A tab button was clicked: turns its item on and calls back.
    void itemButtonClicked(QAbstractButton* button);
    void layoutSubviews();
    QLabel* glowImageView() const { return m_glowImageView; }
    // Makes the buttons (and the glow) now; done when the strip is first shown.
    void createButtons();

Q_SIGNALS:
    // The user turned this item on.
    void didSelectItem(BRPlayerContentTabItem* item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void animateGlowTo(QAbstractButton* button);
    QRect glowFrame(QAbstractButton* button) const;

    QList<BRPlayerContentTabItem*> m_items;
    bool m_hudStyle = false;
    QLabel* m_glowImageView = nullptr;
};
