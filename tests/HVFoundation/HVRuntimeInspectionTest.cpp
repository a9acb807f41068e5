/*
 * Checks two helpers built on Qt's meta-object data: one lists or looks up the methods a class
 * declares itself, the other records undo steps as calls by method name. The player classes supply
 * overridden, inherited and absent methods. The volume class drives a real undo stack, where
 * undoing calls the setter again and that call registers the way back.
 */
#include "HVRuntimeInspection.h"
#include "HVUndo.h"

#include <QObject>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

class Player : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE virtual void play() {}
    Q_INVOKABLE void pause() {}
    Q_INVOKABLE void seek(double seconds, bool exact = false) { (void)seconds, (void)exact; }
};

class QuietPlayer : public Player {
    Q_OBJECT
public:
    // Marked invokable again so that the override is entered in this class's own meta-object.
    Q_INVOKABLE void play() override {}
};

// Its own Q_OBJECT matters: without it, staticMetaObject would be the base class's, with three
// methods.
class Empty : public Player {
    Q_OBJECT
};

// A value whose setter registers its own inverse, the way undoable actions are written.
class Volume : public QObject {
    Q_OBJECT
public:
    explicit Volume(QUndoStack* stack) : m_stack(stack) {}
    int level = 0;

    Q_INVOKABLE void setLevel(int newLevel) {
        // Must run before the assignment, while level still holds the value to restore.
        registerUndoWithTarget(m_stack, this, "setLevel", level,
                               QStringLiteral("Change Volume %1").arg(newLevel));
        level = newLevel;
    }

private:
    QUndoStack* m_stack;
};

} // namespace

TEST(HVRuntimeInspection, OnlyTheClassesOwnMethods) {
    // The default argument makes moc record seek twice, with and without the flag, yet the name is
    // expected once.
    EXPECT_EQ(arrayFromMethodList(Player::staticMetaObject),
              (QStringList{QStringLiteral("play"), QStringLiteral("pause"), QStringLiteral("seek")}));
    QuietPlayer quiet;
    EXPECT_EQ(arrayFromMethodList(&quiet), QStringList{QStringLiteral("play")});
    EXPECT_TRUE(arrayFromMethodList(Empty::staticMetaObject).isEmpty());

    EXPECT_TRUE(implementsSelector(QuietPlayer::staticMetaObject, QStringLiteral("play")));   // overridden
    EXPECT_FALSE(implementsSelector(QuietPlayer::staticMetaObject, QStringLiteral("pause"))); // inherited
    // A full signature is accepted as well as a bare name.
    EXPECT_TRUE(implementsSelector(Player::staticMetaObject, QStringLiteral("seek(double,bool)")));
    EXPECT_FALSE(implementsSelector(Player::staticMetaObject, QStringLiteral("deleteLater")));
}

TEST(HVUndo, RegistrationsDuringUndoBecomeTheRedo) {
    QUndoStack stack;
    Volume volume(&stack);
    volume.setLevel(5);
    volume.setLevel(8);
    EXPECT_EQ(stack.count(), 2);
    EXPECT_EQ(stack.undoText(), QStringLiteral("Change Volume 8"));

    stack.undo();
    EXPECT_EQ(volume.level, 5);
    // The undo's own registration (the redo) left the name alone and added no step.
    EXPECT_EQ(stack.count(), 2);
    // Undoing ran setLevel(5), whose text would be "Change Volume 5", but the step keeps its name.
    EXPECT_EQ(stack.redoText(), QStringLiteral("Change Volume 8"));
    EXPECT_EQ(stack.undoText(), QStringLiteral("Change Volume 5"));

    stack.undo();
    EXPECT_EQ(volume.level, 0);
    stack.redo();
    stack.redo();
    EXPECT_EQ(volume.level, 8);
    // Undoing again after the redo shows that the redo registered its inverse in turn.
    stack.undo();
    EXPECT_EQ(volume.level, 5);
}

#include "HVRuntimeInspectionTest.moc"
