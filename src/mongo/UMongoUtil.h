// The texts of the MongoDB query window: db.collection.find(query, selector) with an optional
// .limit(n) runs as a query; any other text goes to the server's "eval" command, and where the
// server has none (MongoDB 4.2 and later), a JSON object runs as a command. Results come back as
// pretty-printed JSON.
#pragma once

#include "mongo/bsonUtils.h"
#include "mongo/mongoWire.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

// The message given for a text that needs shell JavaScript on a server without "eval".
extern const char* const NoShellJavaScriptMessage;

// Runs the text and fills lines (cleared first) with one pretty JSON entry per document listed, in
// the given form; returns that count. A text is a find when it holds ".find" with no "(" before it and no
// ".count(". A find lists at most limit documents (.limit(n)) and at most maximum
// (0 = no maximum); any other text adds the result of RunEval as one entry and returns 0.
int ExecuteQueryText(TMongoWire& wire, const std::string& text, std::vector<std::string>& lines, int maximum,
                     TJsonForm form = TJsonForm::Relaxed);
// Starts the cursor on the collection, query and selector of a db.collection.find(...) text.
void StartFindQuery(TMongoWireQuery& cursor, const std::string& text);
// Sends the text to "eval" and returns its "retval" (or the whole reply, a failure's included)
// pretty-printed. When the server has no eval command, a JSON object text runs as a command and
// its reply is returned; any other text raises EMongoException with NoShellJavaScriptMessage.
std::string RunEval(TMongoWire& wire, const std::string& text, TJsonForm form = TJsonForm::Relaxed);
// The JSON value printed with an indent of 4, members in their order.
std::string FormatJsonText(const std::string& json);
// The compact text the JSON writer gives in the shell's form, indented by 4 as FormatJsonText
// indents JSON (helpers such as ISODate("...") and /pattern/ are kept as written).
std::string IndentShellJsonText(std::string_view compact);
// The command or query text with the values of its secret members shown as "******", for logs:
// "pwd" (createUser, updateUser), "password", "payload" (saslStart, saslContinue) and a text
// "key" (authenticate, copydb; an index's key document stays). Keys match without regard to
// case, quoted or not, at any depth; the text need not be valid JSON.
std::string MaskSecrets(std::string_view text);

} // namespace corvessa
