/*
 * Sends one directory command over HTTP and hands the parsed JSON answer, or the error, to its
 * receiver on the main thread. The command's path decides both the server and the form of the
 * request: a GET with a query string, a form-style POST or a JSON POST. The main method builds the
 * request, waits for the answer, parses it and passes it to deliver, which prefers a block to the
 * delegate. A cancelled command delivers nothing.
 */
#include "JCommand.h"

#include "BRApplication.h"
#include "DirectoryLogging.h"
#include "DirectorySettings.h"
#include "Foundation/HVBundle.h"
#include "Foundation/HVString.h"
#include "MainThread.h"

#include <QJsonDocument>
#include <QStringList>

// These paths carry no leading slash, because urlStringForCommand puts one between the base and
// the command. Their "api/v1" prefix also picks the server, so changing a prefix can move a
// command to the other one.
const QString JCommand::kPopularAudio = QStringLiteral("api/v1/podcasts/popular/audio");
const QString JCommand::kPopularVideo = QStringLiteral("api/v1/podcasts/popular/video");
const QString JCommand::kEnhanced = QStringLiteral("api/v1/podcasts/enhanced");
const QString JCommand::kCategories = QStringLiteral("api/v1/categories");
const QString JCommand::kEnhancedAudio = QStringLiteral("api/v1/podcasts/enhanced/audio");
const QString JCommand::kEnhancedVideo = QStringLiteral("api/v1/podcasts/enhanced/video");
const QString JCommand::kAuthors = QStringLiteral("api/v1/authors");
const QString JCommand::kPodcastsByAuthor = QStringLiteral("api/v1/podcasts/author");
const QString JCommand::kBookmarksAdd = QStringLiteral("bookmarks/jadd");
const QString JCommand::kClients = QStringLiteral("api/v1/clients");

// Empty defaults let a delegate override only the outcome it cares about.
void JCommandDelegate::commandDidReturnWithObject(JCommand*, const QVariant&) {}
void JCommandDelegate::commandDidReturnWithError(JCommand*, const Error&) {}

JCommand::JCommand(const QString& command, const QVariantMap& arguments, JCommandDelegate* delegate,
                   QObject* delegateOwner)
    : m_command(command), m_arguments(arguments), m_delegate(delegate), m_delegateOwner(delegateOwner) {
    // Answers are small lists; anything far larger is not a directory answer.
    setLimitSize(DirectorySettings::kAnswerSizeLimit);
}

JCommand::~JCommand() = default;

QString JCommand::baseForCommand(const QString& command) {
    return command.startsWith(QLatin1String("api/v1")) ? DirectorySettings::directoryAPIBaseURL()
                                                       : DirectorySettings::secondaryAPIBaseURL();
}

// A QVariantMap iterates in key order, so the same arguments always give the same string: b=2 and
// a=1 become "a=1&b=2". An empty map gives an empty string.
QString JCommand::queryString(const QVariantMap& arguments) {
    QStringList pairs;
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        // Strings unchanged, numbers as their decimal text.
        const QString text = it.value().toString();
        // Both values are filled in by a single call, so percent escapes such as "%20" are not
        // taken for place markers. Only the value is escaped; the key goes in as it stands.
        pairs << QStringLiteral("%1=%2").arg(it.key(), stringByEscapingStandardCharacters(text));
    }
    return pairs.join(QLatin1Char('&'));
}

QString JCommand::urlStringForCommand(const QString& command, const QVariantMap& arguments) {
    const bool post = command == kBookmarksAdd || command == kClients;
    QString url = baseForCommand(command) + QLatin1Char('/') + command;
    // The two POST commands carry their arguments in the body, so their URL ends at the path. A
    // GET gets its question mark even with no arguments.
    if (!post)
        url += QLatin1Char('?') + queryString(arguments);
    return url;
}

void JCommand::main() {
    const bool post = m_command == kBookmarksAdd || m_command == kClients;
    const bool jsonPost = m_command == kClients;
    // The JSON POST sends the argument map itself, so it needs no query text.
    const QString query = jsonPost ? QString() : queryString(m_arguments);

    HVHTTPRequest request(Url(urlStringForCommand(m_command, m_arguments)), kTimeout);
    if (jsonPost) {
        request.addValue("application/json", "Content-Type");
        request.setHTTPMethod("POST");
        const QJsonDocument json = QJsonDocument::fromVariant(m_arguments);
        if (!json.isNull())
            request.setHTTPBody(json.toJson(QJsonDocument::Compact));
    } else if (post) {
        request.setHTTPMethod("POST");
        request.setHTTPBody(query.toUtf8());
    }
    const QByteArray appInfo = HVBundle::appInfo().toUtf8();
    request.addValue(appInfo, "User-Agent");
    request.addValue(appInfo, "X-AppInfo");
    request.addValue(HVBundle::deviceInfo().toUtf8(), "X-DeviceInfo");

    BRApplication* application = BRApplication::sharedApplication();
    // Retain and release must stay paired around the blocking call; a return added between them
    // would leave the activity count too high.
    application->retainNetworkActivity();
    Error error;
    const std::optional<QByteArray> body = sendSynchronousRequest(request, nullptr, &error);
    application->releaseNetworkActivity();

    QVariant object;
    if (body) {
        const QJsonDocument document = QJsonDocument::fromJson(*body);
        // A body that doesn't parse as an object or array still counts as an answer, and the
        // receiver then gets an invalid variant. Receivers must check for that rather than expect
        // the error path.
        if (document.isObject() || document.isArray())
            object = document.toVariant();
    } else if (!isCancelled()) {
        qCInfo(lcDirectory) << "directory command failed:" << m_command << error.localizedDescription();
    }
    deliver(body.has_value(), object, error);
}

void JCommand::deliver(bool hasBody, const QVariant& object, const Error& error) {
    if (isCancelled())
        return;
    // Copied into locals so that the lambda captures the values themselves and reads no member of
    // the command when it runs later.
    ObjectBlock objectBlock = m_objectBlock;
    ErrorBlock errorBlock = m_errorBlock;
    JCommandDelegate* delegate = m_delegate;
    QPointer<QObject> owner = m_delegateOwner;
    JCommand* self = this;
    // The page that owns the command may let it go before the call arrives; the blocks hold the
    // page weakly, and the delegate is only called while its owner lives.
    const bool hasOwner = !owner.isNull();
    // The blocks need no owner, but the delegate is called only if an owner was given and is still
    // alive now. When a block is set, the delegate is not called for that outcome.
    runOnMain([=] {
        if (hasBody) {
            if (objectBlock)
                objectBlock(object);
            else if (delegate && hasOwner && owner)
                delegate->commandDidReturnWithObject(self, object);
        } else {
            if (errorBlock)
                errorBlock(error);
            else if (delegate && hasOwner && owner)
                delegate->commandDidReturnWithError(self, error);
        }
    });
}
