#pragma once

#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PersistentStore.h"

#include <QTemporaryDir>

#include <memory>

// A small model with the shapes the application's model has: an indexed identity, deferred show
// notes, searchable texts, to-one and to-many relationships with each delete rule, and an abstract
// parent entity.
inline std::unique_ptr<ObjectModel> makeObjectStoreTestModel(bool withExtras = false,
                                                             bool searchable = true) {
    auto model = std::make_unique<ObjectModel>();
    EntityDescription* feed = model->addEntity(QStringLiteral("Feed"));
    feed->addAttribute(QStringLiteral("title"), AttributeType::String);
    feed->addAttribute(QStringLiteral("sourceURL_"), AttributeType::String, true);
    feed->addAttribute(QStringLiteral("subscribed"), AttributeType::Boolean);
    feed->addAttribute(QStringLiteral("rank"), AttributeType::Int32);
    feed->addRelationship(QStringLiteral("episodes"), QStringLiteral("Episode"), true, QStringLiteral("feed"),
                          DeleteRule::Cascade);
    feed->addRelationship(QStringLiteral("locks"), QStringLiteral("Lock"), true, QStringLiteral("feed"),
                          DeleteRule::Deny);
    if (withExtras)
        feed->addAttribute(QStringLiteral("language"), AttributeType::String);

    EntityDescription* episode = model->addEntity(QStringLiteral("Episode"));
    episode->addAttribute(QStringLiteral("title"), AttributeType::String, false, false, searchable);
    episode->addAttribute(QStringLiteral("guid"), AttributeType::String, true);
    episode->addAttribute(QStringLiteral("pubDate"), AttributeType::Date);
    episode->addAttribute(QStringLiteral("consumed"), AttributeType::Boolean);
    episode->addAttribute(QStringLiteral("position"), AttributeType::Int32);
    episode->addAttribute(QStringLiteral("byteCount"), AttributeType::Int64);
    episode->addAttribute(QStringLiteral("rating"), AttributeType::Double);
    episode->addAttribute(QStringLiteral("cover"), AttributeType::Binary);
    episode->addAttribute(QStringLiteral("fulltext"), AttributeType::String, false, true, searchable);
    episode->addRelationship(QStringLiteral("feed"), QStringLiteral("Feed"), false,
                             QStringLiteral("episodes"));
    episode->addRelationship(QStringLiteral("media"), QStringLiteral("Medium"), true,
                             QStringLiteral("episode"), DeleteRule::Cascade);
    episode->addRelationship(QStringLiteral("items"), QStringLiteral("Item"), true, QStringLiteral("episode"),
                             DeleteRule::Cascade);
    episode->addCompoundIndex({QStringLiteral("feed"), QStringLiteral("pubDate")});

    EntityDescription* medium = model->addEntity(QStringLiteral("Medium"));
    medium->addAttribute(QStringLiteral("mimeType"), AttributeType::String);
    medium->addRelationship(QStringLiteral("episode"), QStringLiteral("Episode"), false,
                            QStringLiteral("media"));

    EntityDescription* lock = model->addEntity(QStringLiteral("Lock"));
    lock->addAttribute(QStringLiteral("name"), AttributeType::String);
    lock->addRelationship(QStringLiteral("feed"), QStringLiteral("Feed"), false, QStringLiteral("locks"));

    EntityDescription* list = model->addEntity(QStringLiteral("List"), {}, true);
    list->addAttribute(QStringLiteral("name"), AttributeType::String);
    list->addAttribute(QStringLiteral("rank"), AttributeType::Int32);
    EntityDescription* playlist = model->addEntity(QStringLiteral("Playlist"), QStringLiteral("List"));
    playlist->addRelationship(QStringLiteral("items"), QStringLiteral("Item"), true, QStringLiteral("list"),
                              DeleteRule::Cascade);
    EntityDescription* smart = model->addEntity(QStringLiteral("SmartPlaylist"), QStringLiteral("List"));
    smart->addAttribute(QStringLiteral("definition"), AttributeType::String);

    EntityDescription* item = model->addEntity(QStringLiteral("Item"));
    item->addAttribute(QStringLiteral("rank"), AttributeType::Int32);
    item->addRelationship(QStringLiteral("list"), QStringLiteral("Playlist"), false, QStringLiteral("items"));
    item->addRelationship(QStringLiteral("episode"), QStringLiteral("Episode"), false,
                          QStringLiteral("items"));

    if (withExtras) {
        EntityDescription* note = model->addEntity(QStringLiteral("Note"));
        note->addAttribute(QStringLiteral("text"), AttributeType::String);
    }
    QString problem;
    if (!model->finish(&problem))
        qFatal("test model: %s", qPrintable(problem));
    return model;
}

// A store in a temporary folder with one root context.
struct ObjectStoreFixture {
    QTemporaryDir dir;
    std::unique_ptr<ObjectModel> model = makeObjectStoreTestModel();
    std::unique_ptr<PersistentStore> store;
    std::unique_ptr<ManagedObjectContext> context;

    ObjectStoreFixture() { open(); }
    QString path() const { return dir.filePath(QStringLiteral("Test.sqlite")); }
    void open() {
        context.reset();
        store.reset();
        Error error;
        store = PersistentStore::open(path(), model.get(), &error);
        if (!store)
            qFatal("open: %s", qPrintable(error.toString()));
        context = std::make_unique<ManagedObjectContext>(store.get());
    }
    ManagedObject* insert(const QString& entity, const QVariantMap& values = {}) {
        ManagedObject* o = context->insertNewObject(entity);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            o->setValue(it.key(), it.value());
        return o;
    }
    QList<ManagedObject*> fetch(const QString& entity, const Predicate& predicate = {},
                                const QList<SortDescriptor>& sort = {}, int limit = 0) {
        Error error;
        const auto result =
            context->executeFetchRequest(FetchRequest(entity, predicate, sort, limit), &error);
        if (!error.isNull())
            qWarning("fetch: %s", qPrintable(error.toString()));
        return result;
    }
    QStringList titles(const QList<ManagedObject*>& objects, const QString& key = QStringLiteral("title")) {
        QStringList list;
        for (ManagedObject* o : objects)
            list << o->value(key).toString();
        return list;
    }
};
