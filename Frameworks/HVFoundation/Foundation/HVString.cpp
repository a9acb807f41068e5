#include "HVString.h"

#include <QCryptographicHash>

QString MD5Hash(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}
