/*
 * Builds a tree of entities and turns it into tables that can be read by name or by index. While
 * the model is being built, parents, destinations and inverses are held only as names, so entities
 * can be added in any order. finish() then links the parents, copies properties down to the
 * children, resolves the relationships and checks the result, in that order, because later steps
 * read what earlier ones filled in. The model owns the entities and each entity owns the
 * descriptions it declares; the pointers between them are plain references.
 */
#include "ObjectModel.h"

#include "ManagedObject.h"

#include <functional>

// An entity is a kind of itself. A null argument matches nothing, as the walk stops before
// comparing it.
bool EntityDescription::isKindOf(const EntityDescription* other) const {
    for (const EntityDescription* e = this; e; e = e->m_parent)
        if (e == other)
            return true;
    return false;
}

QStringList EntityDescription::propertyNames() const {
    QStringList names;
    for (const auto* a : m_attributes)
        names << a->name;
    for (const auto* r : m_relationships)
        names << r->name;
    // finish() copies attributes and relationships down to the children but not the transient
    // names, so these are gathered by walking up the parents.
    for (const EntityDescription* e = this; e; e = e->m_parent)
        names << e->m_transient;
    return names;
}

AttributeDescription* EntityDescription::addAttribute(const QString& name, AttributeType type, bool indexed,
                                                      bool deferred, bool searchable) {
    auto attribute = std::make_unique<AttributeDescription>();
    attribute->name = name;
    attribute->type = type;
    attribute->indexed = indexed;
    attribute->deferred = deferred;
    // The flag is dropped without an error for a type other than String.
    attribute->searchable = searchable && type == AttributeType::String;
    attribute->entity = this;
    // Held by unique_ptr, so the returned pointer stays valid while the vector grows.
    m_ownAttributes.push_back(std::move(attribute));
    return m_ownAttributes.back().get();
}

RelationshipDescription* EntityDescription::addRelationship(const QString& name, const QString& destination,
                                                            bool toMany, const QString& inverse,
                                                            DeleteRule rule, bool indexed) {
    auto relationship = std::make_unique<RelationshipDescription>();
    relationship->name = name;
    relationship->destinationName = destination;
    relationship->toMany = toMany;
    relationship->inverseName = inverse;
    relationship->deleteRule = rule;
    relationship->indexed = indexed;
    relationship->entity = this;
    m_ownRelationships.push_back(std::move(relationship));
    return m_ownRelationships.back().get();
}

ManagedObject* EntityDescription::createObject() const {
    if (m_factory)
        return m_factory();
    // Without a factory of its own, an entity uses the nearest ancestor's. Parents are linked by
    // finish(), so before that only its own factory counts.
    for (const EntityDescription* e = m_parent; e; e = e->m_parent)
        if (e->m_factory)
            return e->m_factory();
    return new ManagedObject;
}

ObjectModel::ObjectModel() = default;
ObjectModel::~ObjectModel() = default;

EntityDescription* ObjectModel::addEntity(const QString& name, const QString& parentName, bool abstract) {
    Q_ASSERT(!m_finished);
    auto entity = std::make_unique<EntityDescription>();
    entity->m_name = name;
    entity->m_abstract = abstract;
    EntityDescription* raw = entity.get();
    m_entities.push_back(std::move(entity));
    m_byName.insert(name, raw);
    // Only the name is noted: the parent may be added later, and finish() looks it up.
    if (!parentName.isEmpty())
        m_parentNames.insert(raw, parentName);
    return raw;
}

QList<const EntityDescription*> ObjectModel::entities() const {
    QList<const EntityDescription*> list;
    for (const auto& e : m_entities)
        list << e.get();
    return list;
}

QList<const EntityDescription*> ObjectModel::rootEntities() const {
    QList<const EntityDescription*> list;
    for (const auto& e : m_entities)
        if (!e->m_parent)
            list << e.get();
    return list;
}

bool ObjectModel::finish(QString* problem) {
    auto fail = [&](const QString& text) {
        if (problem)
            *problem = text;
        return false;
    };
    if (m_finished)
        return true;
    for (auto it = m_parentNames.cbegin(); it != m_parentNames.cend(); ++it) {
        EntityDescription* parent = m_byName.value(it.value());
        if (!parent)
            return fail(
                QStringLiteral("entity %1 names an unknown parent %2").arg(it.key()->m_name, it.value()));
        it.key()->m_parent = parent;
        // m_parentNames is a hash, so the order in which siblings arrive here is not fixed.
        parent->m_subentities << it.key();
    }
    // Parents before children, so inherited properties are laid out first.
    std::function<void(EntityDescription*, const EntityDescription*)> layout =
        [&](EntityDescription* e, const EntityDescription* root) {
            e->m_root = root;
            if (e->m_parent) {
                e->m_attributes = e->m_parent->m_attributes;
                e->m_relationships = e->m_parent->m_relationships;
            }
            for (auto& a : e->m_ownAttributes) {
                // Own attributes continue after the inherited ones: with 3 from the parent, the
                // first own one gets index 3. An inherited attribute therefore keeps its index in
                // every descendant.
                a->index = int(e->m_attributes.size());
                e->m_attributes.push_back(a.get());
            }
            for (auto& r : e->m_ownRelationships) {
                r->index = int(e->m_relationships.size());
                e->m_relationships.push_back(r.get());
            }
            for (const auto* a : e->m_attributes)
                e->m_attributeByName.insert(a->name, a);
            for (const auto* r : e->m_relationships)
                e->m_relationshipByName.insert(r->name, r);
            e->m_family = {e};
            for (const EntityDescription* child : e->m_subentities) {
                auto* mutableChild = const_cast<EntityDescription*>(child);
                // The child copies this entity's property lists, so they must be filled before the
                // recursion. The child's family is complete on return and is appended whole: A
                // with child B, itself the parent of C, gives A, B, C.
                layout(mutableChild, root);
                e->m_family << mutableChild->m_family;
            }
        };
    for (auto& e : m_entities)
        if (!e->m_parent)
            layout(e.get(), e.get());
    for (auto& e : m_entities) {
        // The layout starts only at entities without a parent, so A under B under A is never
        // reached and keeps a null root.
        if (!e->m_root)
            return fail(QStringLiteral("entity %1 has a cycle of parents").arg(e->m_name));
        // ObjectStoreUndo marks changed properties as bits of a quint64: 40 attributes and 24
        // relationships just fit, one more would not.
        if (e->m_attributes.size() + e->m_relationships.size() > 64)
            return fail(QStringLiteral("entity %1 has more than 64 properties").arg(e->m_name));
        for (auto& r : e->m_ownRelationships) {
            r->destination = m_byName.value(r->destinationName);
            if (!r->destination)
                return fail(QStringLiteral("%1.%2 names an unknown entity").arg(e->m_name, r->name));
            // This reads the name tables that the layout filled, so an inverse that the
            // destination inherits is found too.
            r->inverse = r->destination->relationship(r->inverseName);
            if (!r->inverse)
                return fail(
                    QStringLiteral("%1.%2 has no inverse %3").arg(e->m_name, r->name, r->inverseName));
            if (r->toMany && r->inverse->toMany)
                return fail(QStringLiteral("%1.%2: many-to-many relationships are not supported")
                                .arg(e->m_name, r->name));
        }
    }
    // Attributes of sibling entities share their root's table: a name must mean one type.
    for (auto& e : m_entities) {
        if (e->m_parent)
            continue;
        // Two sub-entities may both declare "size" as Int64, but Int32 in one and String in the
        // other fails. Inherited attributes come up again for each member and match themselves.
        QHash<QString, AttributeType> types;
        for (const EntityDescription* member : e->m_family)
            for (const auto* a : member->m_attributes) {
                if (types.contains(a->name) && types.value(a->name) != a->type)
                    return fail(
                        QStringLiteral("attribute %1 has two types under %2").arg(a->name, e->m_name));
                types.insert(a->name, a->type);
            }
    }
    // Set only after the checks have passed, so a model that failed does not report itself as
    // finished.
    m_finished = true;
    return true;
}
