// Helpers of the Subsonic API's tests: adding a user with the real `user` command, the
// token a client computes, and reading answers: XML checked against the Subsonic 1.16.1
// schema (once the OpenSubsonic additions are taken away by name), JSON as Qt reads it.
#pragma once

#include <QJsonObject>
#include <string>

#include "support/catalog_server.h"

namespace vorel::test {

// md5(`text`) in lower-case hexadecimal.
std::string Md5Hex(const std::string& text);

// Runs `vorel-catalog user add NAME` for `server`'s state folder; the first is the admin.
bool AddUser(const CatalogServer& server, const std::string& name, const std::string& password);

// The answer with the OpenSubsonic additions taken away by name: the response's type,
// serverVersion and openSubsonic attributes, the openSubsonicExtensions elements, the
// `played` attribute (the last play) of songs and albums, and the lyricsList element
// (songLyrics).
std::string WithoutOpenSubsonic(std::string xml);

// Whether `xml` validates against the Subsonic schema (xmllint's verdict).
bool ValidatesAgainstSchema(const std::string& xml);

// The "subsonic-response" object of a JSON answer.
QJsonObject JsonResponse(const std::string& body);

// The value of attribute `name` of the first element `element` of `xml`.
std::string XmlAttribute(const std::string& xml, const std::string& element, const std::string& name);

}  // namespace vorel::test
