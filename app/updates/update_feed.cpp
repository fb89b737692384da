/*
 * Checks and reads the signed update feed, and compares dotted versions. parseSignedFeed first
 * verifies the Ed25519 signature over the raw feed bytes with verifyEd25519. Only then does it
 * parse the JSON and fill UpdateFeed field by field, throwing UpdaterError through invalidFeed at
 * the first field that breaks its rule. isPlainVersion also gates the feed's version.
 */
#include "app/updates/update_feed.h"

#include <openssl/evp.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <memory>

#include "app/updates/software_updater.h"

namespace sarvel::app {
namespace {

[[noreturn]] void invalidFeed(const QString& why) {
  throw UpdaterError(QStringLiteral("La información de actualizaciones no es válida: %1.").arg(why).toStdString());
}

// An empty string fails just like a missing or non-string value, and the message names the key.
QString requiredText(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isString() || value.toString().isEmpty()) invalidFeed(QStringLiteral("falta «%1»").arg(QLatin1String(key)));
  return value.toString();
}

}  // namespace

bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) {
  // Raw Ed25519 keys are 32 bytes and signatures 64; any other size returns false before OpenSSL
  // is called.
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(publicKey.constData()), 32),
      &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 takes no separate digest, so the digest type is null and the whole message goes to one
  // EVP_DigestVerify call.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                          static_cast<size_t>(signature.size()),
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<size_t>(message.size())) == 1;
}

UpdateFeed parseSignedFeed(const QByteArray& feed, const QByteArray& signature, const QByteArray& publicKey) {
  // Verification comes first, so no byte of an unverified feed is ever parsed.
  if (!verifyEd25519(publicKey, feed, signature))
    throw UpdaterError("La firma de la información de actualizaciones no es válida; no se instaló nada.");
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(feed, &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject())
    invalidFeed(QStringLiteral("no es un objeto JSON"));
  const QJsonObject object = document.object();
  UpdateFeed result;
  result.version = requiredText(object, "version");
  if (!isPlainVersion(result.version)) invalidFeed(QStringLiteral("«version» debe estar hecho de cifras y puntos"));
  // Build is optional and taken as text whatever its JSON kind: the number 42 becomes "42", and a
  // missing key becomes empty.
  result.build = object.value(QLatin1String("build")).toVariant().toString();
  result.url = requiredText(object, "url");
  const QJsonValue size = object.value(QLatin1String("size"));
  // JSON numbers are doubles: 12345 passes, while 12345.5 does not equal its toInteger result and
  // fails, as do 0 and negatives.
  if (!size.isDouble() || size.toDouble() <= 0 || size.toDouble() != static_cast<double>(size.toInteger()))
    invalidFeed(QStringLiteral("«size» debe ser un número entero positivo"));
  result.size = size.toInteger();
  // fromHex skips characters that are not hex digits, so this 32-byte check is what rejects a
  // short or malformed value.
  result.sha256 = QByteArray::fromHex(requiredText(object, "sha256").toLatin1());
  if (result.sha256.size() != 32) invalidFeed(QStringLiteral("«sha256» debe tener 64 cifras hexadecimales"));
  result.archiveSignature = QByteArray::fromBase64(requiredText(object, "signature").toLatin1(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
  if (result.archiveSignature.size() != 64) invalidFeed(QStringLiteral("«signature» debe ser una firma Ed25519"));
  const QJsonValue informationOnly = object.value(QLatin1String("informationOnly"));
  // A missing key means false, but a present null or any non-bool value fails.
  if (!informationOnly.isUndefined() && !informationOnly.isBool())
    invalidFeed(QStringLiteral("«informationOnly» debe ser true o false"));
  result.informationOnly = informationOnly.toBool(false);
  const QJsonValue minimum = object.value(QLatin1String("minimumSystemVersion"));
  // A minimum that is not a string, or is empty, is ignored rather than rejected.
  if (minimum.isString() && !minimum.toString().isEmpty()) result.minimumSystemVersion = minimum.toString();
  return result;
}

// "1.10" against "1.9.5": index 1 compares 10 with 9 and returns 1 before the third part is read.
int compareVersions(const QString& a, const QString& b) {
  const QStringList left = a.split(QLatin1Char('.'));
  const QStringList right = b.split(QLatin1Char('.'));
  const qsizetype count = std::max(left.size(), right.size());
  for (qsizetype i = 0; i < count; ++i) {
    const qulonglong l = i < left.size() ? left[i].toULongLong() : 0;
    const qulonglong r = i < right.size() ? right[i].toULongLong() : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

bool isPlainVersion(const QString& version) {
  // At most six dot-separated parts of one to nine digits, so "1.2.3" matches while "1..2", ".1"
  // or "v1" do not.
  static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,5}$"));
  return pattern.match(version).hasMatch();
}

}  // namespace sarvel::app
