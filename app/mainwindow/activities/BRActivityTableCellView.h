#pragma once

#include "BRActivity.h"

#include <QPointer>
#include <QWidget>

class BRSpinProgessView;
class QLabel;
class QProgressBar;

// The cell of one activity line: its title, and either a spinning indicator (progress below 0)
// or the pie of the fraction done. While the cell sits in a row it follows its activity.
class BRActivityTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit BRActivityTableCellView(QWidget* parent = nullptr);
    ~BRActivityTableCellView() override;

    BRActivityPtr objectValue() const { return m_objectValue; }
    void setObjectValue(const BRActivityPtr& activity);

    QProgressBar* activityIndicator() const { return m_activityIndicator; }
    BRSpinProgessView* progressView() const { return m_progressView; }
    QLabel* textField() const { return m_textField; }

    // Exactly one of the two shows.
    bool shouldHideActivity() const;
    bool shouldHideProgress() const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateText();
    void bindProgress();
    void unbindProgress();
    void updateFromActivity();

    BRActivityPtr m_objectValue;
    QProgressBar* m_activityIndicator;
    BRSpinProgessView* m_progressView;
    QLabel* m_textField;
    bool m_bound = false;
    QList<QMetaObject::Connection> m_connections;
};
