#pragma once
// The signed update feed: a small JSON document with a detached Ed25519 signature over its
// exact bytes. The signature is checked before a byte of the JSON is parsed.
//
//   {"version": "0.11.0", "build": "42", "url": "https://…/sarvel-0.11.0.tar.gz",
//    "size": 12345, "sha256": "<64 hex>", "signature": "<base64 Ed25519 over the archive>",
//    "informationOnly": false, "minimumSystemVersion": "12"}   (the last two optional)
#include <QByteArray>
#include <QString>
#include <optional>

namespace sarvel::app {

struct UpdateFeed {
  QString version;
  QString build;
  QString url;
  qint64 size = 0;
  QByteArray sha256;           // 32 raw bytes
  QByteArray archiveSignature;  // 64 raw bytes
  bool informationOnly = false;
  std::optional<QString> minimumSystemVersion;
};

// Throws UpdaterError when the signature does not verify with `publicKey` (32 raw bytes) or the
// document is not a valid feed.
UpdateFeed parseSignedFeed(const QByteArray& feed, const QByteArray& signature, const QByteArray& publicKey);

// True when `signature` is a valid Ed25519 signature of `message` by `publicKey` (32 raw bytes).
bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

// Compares dotted versions part by part as numbers ("0.10.0" > "0.9.9"; "1.2" == "1.2.0").
// Parts that are not numbers count as 0.
int compareVersions(const QString& a, const QString& b);

// A version made only of digits and dots, usable as a folder name.
bool isPlainVersion(const QString& version);

}  // namespace sarvel::app
