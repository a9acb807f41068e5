#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// Bytes of a media file read by offset: a file on disk, bytes in memory, or (in the download
// layer) a file on a web server read by ranges. Reads may come from several threads.
class BRByteSource {
public:
    virtual ~BRByteSource() = default;
    // The total length, or -1 when it is not known.
    virtual qint64 size() const = 0;
    // Exactly length bytes from offset, or fewer at the end of the file; nothing on failure.
    virtual std::optional<QByteArray> read(qint64 offset, qint64 length) = 0;
    // For logs.
    virtual QString name() const = 0;
};

class BRMemoryByteSource : public BRByteSource {
public:
    explicit BRMemoryByteSource(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    qint64 size() const override { return m_bytes.size(); }
    std::optional<QByteArray> read(qint64 offset, qint64 length) override;
    QString name() const override { return QStringLiteral("memory"); }

private:
    QByteArray m_bytes;
};

class BRFileByteSource : public BRByteSource {
public:
    explicit BRFileByteSource(QString path);
    qint64 size() const override { return m_size; }
    std::optional<QByteArray> read(qint64 offset, qint64 length) override;
    QString name() const override { return m_path; }

private:
    QString m_path;
    qint64 m_size = -1;
};
