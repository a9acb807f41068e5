#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

// One running long task as the activity pane shows it. Every property is read and written whole
// from any thread, but reporters change a listed activity on the main thread, since the pane
// redraws on every change.
class BRActivity : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QVariant userInfo READ userInfo WRITE setUserInfo)
public:
    explicit BRActivity(QObject* parent = nullptr);
    ~BRActivity() override;

    // Shown in the pane; already localised by the reporter.
    QString title() const;
    void setTitle(const QString& title);

    // Below 0: indeterminate (a spinning indicator); otherwise the fraction done, drawn as a pie.
    // 0 until the reporter sets it.
    double progress() const;
    void setProgress(double progress);

    // The reporter's own context; never read by the activity list.
    QVariant userInfo() const;
    void setUserInfo(const QVariant& userInfo);

Q_SIGNALS:
    void titleChanged(const QString& title);
    void progressChanged(double progress);

private:
    mutable QMutex m_mutex;
    QString m_title;
    double m_progress = 0.0;
    QVariant m_userInfo;
};

using BRActivityPtr = std::shared_ptr<BRActivity>;

Q_DECLARE_METATYPE(BRActivityPtr)
