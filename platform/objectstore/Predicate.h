#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>

class ManagedObject;

// One argument of a predicate format: a value, an object or a list. Implicit, so that
// Predicate::fromFormat("feed == %@ AND consumed == %@", {feed, false}) reads naturally.
class PredicateArgument {
public:
    PredicateArgument(const QVariant& value) : m_value(value) {}
    PredicateArgument(const QString& value) : m_value(value) {}
    PredicateArgument(const char* value) : m_value(QString::fromUtf8(value)) {}
    PredicateArgument(bool value) : m_value(value) {}
    PredicateArgument(int value) : m_value(value) {}
    PredicateArgument(qint64 value) : m_value(value) {}
    PredicateArgument(double value) : m_value(value) {}
    PredicateArgument(const QDateTime& value) : m_value(value) {}
    PredicateArgument(const QStringList& value) : m_value(value) {}
    PredicateArgument(std::nullptr_t) {}
    PredicateArgument(const ManagedObject* object);
    template <class T> PredicateArgument(const QList<T*>& objects) {
        QVariantList list;
        for (T* o : objects)
            list << PredicateArgument(static_cast<const ManagedObject*>(o)).value();
        m_value = list;
    }
    const QVariant& value() const { return m_value; }

private:
    QVariant m_value;
};

// A condition on objects, built from a format such as
//   "feed.subscribed == %@ AND (title CONTAINS[cd] %@ OR ANY media.mimeType BEGINSWITH 'audio')"
// or from the builder functions. It runs in memory (evaluate) and compiles to SQL with bound
// values (the object store's fetches); both give the same answer.
class Predicate {
public:
    enum class Operator {
        Equal,
        NotEqual,
        Less,
        LessOrEqual,
        Greater,
        GreaterOrEqual,
        BeginsWith,
        EndsWith,
        Contains,
        Like,
        Matches,
        In
    };
    enum Option { CaseInsensitive = 1, DiacriticInsensitive = 2 };
    // How a key path through a to-many relationship is tested.
    enum class Modifier { Direct, Any, All, None };

    struct Expression {
        enum Kind { KeyPath, Constant } kind = Constant;
        QString keyPath;
        QVariant value;
    };
    struct Node {
        enum Kind { True, False, And, Or, Not, Comparison } kind = True;
        QList<std::shared_ptr<const Node>> children;
        Operator op = Operator::Equal;
        int options = 0;
        Modifier modifier = Modifier::Direct;
        Expression lhs, rhs;
        // For IN with a constant list of texts and no options: the texts, so that testing many
        // objects does not read the list again for each one.
        std::shared_ptr<const QSet<QString>> texts;
    };
    using NodePtr = std::shared_ptr<const Node>;
    // Reads a key path of the evaluated object (to-many paths give lists).
    using KeyPathReader = std::function<QVariant(const QString& keyPath)>;

    Predicate() = default; // no condition: everything matches
    static Predicate fromFormat(const QString& format, std::initializer_list<PredicateArgument> args = {},
                                QString* error = nullptr);
    static Predicate fromFormat(const QString& format, const QList<PredicateArgument>& args,
                                QString* error = nullptr);
    static Predicate truePredicate();
    static Predicate falsePredicate();
    static Predicate compare(const QString& keyPath, Operator op, const PredicateArgument& value,
                             int options = 0, Modifier modifier = Modifier::Direct);
    static Predicate andPredicate(const QList<Predicate>& predicates);
    static Predicate orPredicate(const QList<Predicate>& predicates);
    static Predicate notPredicate(const Predicate& predicate);

    Predicate operator&&(const Predicate& other) const { return andPredicate({*this, other}); }
    Predicate operator||(const Predicate& other) const { return orPredicate({*this, other}); }
    Predicate operator!() const { return notPredicate(*this); }

    bool isNull() const { return !m_root; }
    // False when the format could not be read; such a predicate matches nothing.
    bool isValid() const { return m_valid; }
    const Node* root() const { return m_root.get(); }

    bool evaluate(const ManagedObject* object) const;
    bool evaluate(const QVariantMap& values) const;
    bool evaluate(const KeyPathReader& reader) const;

    // Every key path the predicate reads.
    QSet<QString> keyPaths() const;
    QString toString() const;

private:
    explicit Predicate(NodePtr root, bool valid = true) : m_root(std::move(root)), m_valid(valid) {}
    NodePtr m_root;
    bool m_valid = true;
};

Q_DECLARE_METATYPE(Predicate)
