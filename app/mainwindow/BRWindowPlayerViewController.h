#pragma once

#include <QObject>
#include <QPointer>

class QLabel;
class QWidget;

// The place of the player embedded in the title bar, with its full and minimal sizes. The
// player's controls arrive with the playback interface; until then the place shows its name.
class BRWindowPlayerViewController : public QObject {
    Q_OBJECT
public:
    static constexpr int kFullWidth = 420;
    static constexpr int kMinimalWidth = 220;
    static constexpr int kHeight = 32;

    explicit BRWindowPlayerViewController(QObject* parent = nullptr);
    ~BRWindowPlayerViewController() override;
    static BRWindowPlayerViewController* viewController(QObject* parent = nullptr) { return new BRWindowPlayerViewController(parent); }

    QWidget* view();
    bool showsMinimal() const { return m_showsMinimal; }
    void setShowsMinimal(bool minimal);

Q_SIGNALS:
    void showsMinimalChanged(bool minimal);

private:
    QPointer<QWidget> m_view;
    QLabel* m_label = nullptr;
    bool m_showsMinimal = false;
};
