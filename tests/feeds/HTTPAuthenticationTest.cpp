/*
 * Drives the HTTP authentication prompt through its widgets by typing and clicking, and checks
 * what its completion receives. PromptFixture opens the prompt on construction and stores the
 * reported answer, so a test begins with the window already shown and finds its fields by object
 * name. OK, the Return key, Cancel and a dismissal by the program end in the same completion,
 * whose ok flag separates the confirmed endings from the others.
 */
#include "HTTPAuthentication.h"
#include "BRAuthenticationWindowController.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Answer {
    bool ok;
    QString username;
    QString password;
};

// The address, the failed flag and the user name are set before the prompt is shown. The
// completion captures this, so a fixture must stay where it was built and not be copied.
struct PromptFixture {
    HTTPAuthentication authentication;
    // Empty until the completion runs, which lets a test tell no answer from a refusal.
    std::optional<Answer> answer;

    explicit PromptFixture(bool failedBefore = false, const QString& callerUser = {}) {
        authentication.setUrl(Url(QStringLiteral("https://feeds.example.com/private.xml")));
        authentication.setFailedBefore(failedBefore);
        authentication.setUsername(callerUser);
        authentication.showAuthenticationDialogCompletion(
            [this](bool ok, const QString& user, const QString& password) {
                answer = Answer{ok, user, password};
            });
    }
    QWidget* window() { return authentication.windowController()->window(); }
    template <typename T> T* child(const char* name) { return window()->findChild<T*>(QLatin1String(name)); }
};

TEST(HTTPAuthentication, OkNeedsAUserNameButNoPassword) {
    PromptFixture prompt;
    ASSERT_TRUE(prompt.window()->isVisible());
    EXPECT_EQ(prompt.window()->windowTitle(), QStringLiteral("Authentication"));
    EXPECT_EQ(prompt.authentication.windowController()->host(), QStringLiteral("feeds.example.com"));
    auto* ok = prompt.child<QPushButton>("ok");
    ASSERT_TRUE(ok);
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(prompt.child<QLineEdit>("username"), QStringLiteral("jane"));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(prompt.authentication.windowController()->canAuthenticate());
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(prompt.answer);
    EXPECT_TRUE(prompt.answer->ok);
    EXPECT_EQ(prompt.answer->username, QStringLiteral("jane"));
    // A password left untouched arrives as a null string, not merely an empty one.
    EXPECT_TRUE(prompt.answer->password.isNull());
    EXPECT_FALSE(prompt.window()->isVisible());
}

TEST(HTTPAuthentication, CancelReportsNoCredentials) {
    PromptFixture prompt(true, QStringLiteral("caller"));
    EXPECT_EQ(prompt.window()->windowTitle(), QStringLiteral("Authentication failed"));
    // The caller's user name is not put into the window.
    EXPECT_TRUE(prompt.child<QLineEdit>("username")->text().isEmpty());
    EXPECT_EQ(prompt.child<QLineEdit>("password")->echoMode(), QLineEdit::Password);
    QTest::keyClicks(prompt.child<QLineEdit>("username"), QStringLiteral("jane"));
    QTest::keyClicks(prompt.child<QLineEdit>("password"), QStringLiteral("secret"));
    QTest::mouseClick(prompt.child<QPushButton>("cancel"), Qt::LeftButton);
    ASSERT_TRUE(prompt.answer);
    EXPECT_FALSE(prompt.answer->ok);
    // Both fields were filled in, yet a cancelled prompt reports null strings rather than the
    // typed text.
    EXPECT_TRUE(prompt.answer->username.isNull());
    EXPECT_TRUE(prompt.answer->password.isNull());
}

TEST(HTTPAuthentication, DismissEndsThePromptOnce) {
    PromptFixture prompt;
    QTest::keyClicks(prompt.child<QLineEdit>("username"), QStringLiteral("jane"));
    QTest::keyClicks(prompt.child<QLineEdit>("password"), QStringLiteral("secret"));
    prompt.authentication.dismissAnimated(true);
    ASSERT_TRUE(prompt.answer);
    EXPECT_FALSE(prompt.answer->ok);
    // Clearing the stored answer makes a second completion visible; otherwise the old answer would
    // still be there after the next dismissal.
    prompt.answer.reset();
    prompt.authentication.dismissAnimated(true);
    EXPECT_FALSE(prompt.answer);
}

TEST(HTTPAuthentication, ConfirmedCredentials) {
    PromptFixture prompt;
    QTest::keyClicks(prompt.child<QLineEdit>("username"), QStringLiteral("jane"));
    QTest::keyClicks(prompt.child<QLineEdit>("password"), QStringLiteral("secret"));
    QTest::keyClick(prompt.child<QLineEdit>("password"), Qt::Key_Return);
    ASSERT_TRUE(prompt.answer);
    EXPECT_TRUE(prompt.answer->ok);
    EXPECT_EQ(prompt.answer->password, QStringLiteral("secret"));
}

} // namespace
