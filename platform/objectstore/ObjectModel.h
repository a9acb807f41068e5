#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class EntityDescription;
class ManagedObject;

// The value types an attribute can hold. In memory: QString, bool, int, qint64, double, QDateTime
// (UTC) and QByteArray; a missing value is a null QVariant.
enum class AttributeType { String, Boolean, Int32, Int64, Double, Date, Binary };

// What deleting an object does to the objects at the other end of a relationship.
enum class DeleteRule {
    Nullify, // the other end forgets the deleted object
    Cascade, // the other end is deleted too
    Deny,    // the delete is refused while the relationship holds anything
};

struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::String;
    // Large values (show notes) live in a side table and are read on first use, so fetching many
    // objects never reads them.
    bool deferred = false;
    bool indexed = false;
    // Text searched by case- and diacritic-insensitive CONTAINS: its folded trigrams are indexed,
    // so such a search reads only the rows that can match.
    bool searchable = false;
    int index = -1; // position among the entity's attributes (inherited ones first)
    const EntityDescription* entity = nullptr; // the entity that declares it
};

struct RelationshipDescription {
    QString name;
    QString destinationName;
    QString inverseName;
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::Nullify;
    bool indexed = false;
    int index = -1; // position among the entity's relationships (inherited ones first)
    const EntityDescription* entity = nullptr; // the entity that declares it
    const EntityDescription* destination = nullptr;
    const RelationshipDescription* inverse = nullptr;
};

// One entity: its attributes and relationships (those of its parent first, at the same indexes),
// its parent and sub-entities, and the class its objects are made of.
class EntityDescription {
public:
    using Factory = std::function<ManagedObject*()>;

    const QString& name() const { return m_name; }
    const EntityDescription* parent() const { return m_parent; }
    const EntityDescription* root() const { return m_root; }
    bool isAbstract() const { return m_abstract; }
    const QList<const EntityDescription*>& subentities() const { return m_subentities; }
    // This entity and every entity below it.
    const QList<const EntityDescription*>& selfAndDescendants() const { return m_family; }
    bool isKindOf(const EntityDescription* other) const;

    const std::vector<const AttributeDescription*>& attributes() const { return m_attributes; }
    const std::vector<const RelationshipDescription*>& relationships() const { return m_relationships; }
    const AttributeDescription* attribute(const QString& name) const { return m_attributeByName.value(name); }
    const RelationshipDescription* relationship(const QString& name) const {
        return m_relationshipByName.value(name);
    }
    int attributeCount() const { return int(m_attributes.size()); }
    int relationshipCount() const { return int(m_relationships.size()); }

    // Names the model declares but never stores (values computed by the entity class).
    const QStringList& transientProperties() const { return m_transient; }
    // Every property name: attributes, relationships and transient properties.
    QStringList propertyNames() const;

    // Builders, used before the model is finished.
    AttributeDescription* addAttribute(const QString& name, AttributeType type, bool indexed = false,
                                       bool deferred = false, bool searchable = false);
    RelationshipDescription* addRelationship(const QString& name, const QString& destination, bool toMany,
                                             const QString& inverse, DeleteRule rule = DeleteRule::Nullify,
                                             bool indexed = false);
    void addTransientProperty(const QString& name) { m_transient << name; }
    // A composite index over attributes and to-one relationships of this entity's table.
    void addCompoundIndex(const QStringList& propertyNames) { m_compoundIndexes << propertyNames; }
    const QList<QStringList>& compoundIndexes() const { return m_compoundIndexes; }
    void setFactory(Factory factory) { m_factory = std::move(factory); }
    ManagedObject* createObject() const;

private:
    friend class ObjectModel;
    QString m_name;
    EntityDescription* m_parent = nullptr;
    const EntityDescription* m_root = nullptr;
    bool m_abstract = false;
    QList<const EntityDescription*> m_subentities;
    QList<const EntityDescription*> m_family;
    std::vector<std::unique_ptr<AttributeDescription>> m_ownAttributes;
    std::vector<std::unique_ptr<RelationshipDescription>> m_ownRelationships;
    std::vector<const AttributeDescription*> m_attributes;
    std::vector<const RelationshipDescription*> m_relationships;
    QHash<QString, const AttributeDescription*> m_attributeByName;
    QHash<QString, const RelationshipDescription*> m_relationshipByName;
    QStringList m_transient;
    QList<QStringList> m_compoundIndexes;
    Factory m_factory;
};

// A set of entities. Built once (add entities, then finish()), then read-only and shared.
class ObjectModel {
public:
    ObjectModel();
    ~ObjectModel();
    ObjectModel(const ObjectModel&) = delete;
    ObjectModel& operator=(const ObjectModel&) = delete;

    EntityDescription* addEntity(const QString& name, const QString& parentName = {}, bool abstract = false);
    // Resolves parents, destinations and inverses and lays out the inherited properties. Returns
    // false (with a reason) when the model is inconsistent.
    bool finish(QString* problem = nullptr);
    bool isFinished() const { return m_finished; }

    const EntityDescription* entity(const QString& name) const { return m_byName.value(name); }
    QList<const EntityDescription*> entities() const;
    QList<const EntityDescription*> rootEntities() const;

private:
    std::vector<std::unique_ptr<EntityDescription>> m_entities;
    QHash<QString, EntityDescription*> m_byName;
    QHash<EntityDescription*, QString> m_parentNames;
    bool m_finished = false;
};
