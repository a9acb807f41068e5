#pragma once

#include "Error.h"
#include "HVHTTPOperation.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class JCommand;

// Receives a command's outcome on the main thread when the command has no blocks.
class JCommandDelegate {
public:
    virtual ~JCommandDelegate() = default;
    virtual void commandDidReturnWithObject(JCommand* command, const QVariant& object);
    virtual void commandDidReturnWithError(JCommand* command, const Error& error);
};

// One request to the directory server: a named command with its arguments, answered with JSON.
// Runs on a worker of an operation queue (the send blocks its thread) and hands the decoded
// answer, or the error when no answer came, to its block or delegate on the main thread.
class JCommand : public HVHTTPOperation {
    Q_OBJECT
public:
    // The decoded answer: a QVariantMap, a QVariantList, or a null QVariant when it is no JSON.
    using ObjectBlock = std::function<void(const QVariant& object)>;
    using ErrorBlock = std::function<void(const Error& error)>;

    static const QString kPopularAudio;     // "api/v1/podcasts/popular/audio"
    static const QString kPopularVideo;     // "api/v1/podcasts/popular/video"
    static const QString kEnhanced;         // "api/v1/podcasts/enhanced"
    static const QString kCategories;       // "api/v1/categories"
    static const QString kEnhancedAudio;    // "api/v1/podcasts/enhanced/audio"
    static const QString kEnhancedVideo;    // "api/v1/podcasts/enhanced/video"
    static const QString kAuthors;          // "api/v1/authors"
    static const QString kPodcastsByAuthor; // "api/v1/podcasts/author"
    static const QString kBookmarksAdd;     // "bookmarks/jadd"
    static const QString kClients;          // "api/v1/clients"

    static constexpr int kLimit = 100;
    static constexpr double kTimeout = 20.0;

    JCommand(const QString& command, const QVariantMap& arguments, JCommandDelegate* delegate = nullptr,
             QObject* delegateOwner = nullptr);
    ~JCommand() override;

    // The base URL of the command: the directory API's for "api/v1" commands, else the secondary.
    static QString baseForCommand(const QString& command);
    // "key=value" pairs joined by "&", values escaped; keys as given.
    static QString queryString(const QVariantMap& arguments);
    // The URL the command is sent to.
    static QString urlStringForCommand(const QString& command, const QVariantMap& arguments);

    QString command() const { return m_command; }
    QVariantMap arguments() const { return m_arguments; }
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }
    void setDidReturnWithObjectBlock(ObjectBlock block) { m_objectBlock = std::move(block); }
    void setDidReturnWithErrorBlock(ErrorBlock block) { m_errorBlock = std::move(block); }

protected:
    void main() override;

private:
    void deliver(bool hasBody, const QVariant& object, const Error& error);

    QString m_command;
    QVariantMap m_arguments;
    JCommandDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateOwner;
    qint64 m_tag = 0;
    ObjectBlock m_objectBlock;
    ErrorBlock m_errorBlock;
};

using JCommandPtr = std::shared_ptr<JCommand>;
