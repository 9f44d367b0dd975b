// Running the texts of the MongoDB query window.
#include "mongo/UMongoUtil.h"

#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "mongo/bsonUtils.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>

namespace corvessa {

const char* const NoShellJavaScriptMessage =
    "This server cannot run shell JavaScript (the eval command was removed in MongoDB 4.2). "
    "Write a query as db.collection.find(query, selector) with an optional .limit(n), "
    "or a command as a JSON object such as { \"count\": \"collection\" }.";

namespace {

// Walks text from start, skipping quoted strings ('...' or "...", with backslash escapes), and
// returns the first position outside them where found(character, depth) holds; depth counts the
// brackets open there, the character's own included. npos when the text ends first.
template <class Found>
size_t FindOutsideStrings(const std::string& text, size_t start, Found found) {
    int depth = 0;
    char quote = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (c == '(' || c == '{' || c == '[')
            ++depth;
        else if (c == ')' || c == '}' || c == ']')
            --depth;
        if (found(c, depth)) return i;
    }
    return std::string::npos;
}

// The position of the bracket that closes the one at open, skipping quoted strings; npos when
// the text ends first.
size_t MatchingClose(const std::string& text, size_t open) {
    return FindOutsideStrings(text, open, [](char c, int depth) {
        return depth == 0 && (c == ')' || c == '}' || c == ']');
    });
}

// The first comma outside brackets and strings: where the query ends and the selector begins.
size_t TopLevelComma(const std::string& text) {
    return FindOutsideStrings(text, 0, [](char c, int depth) { return depth == 0 && c == ','; });
}

int LimitOf(const std::string& text, const std::string& lower) {
    const size_t start = lower.find(".limit(");
    if (start == std::string::npos) return 0;
    const size_t from = start + 7;
    const size_t close = lower.find(')', from);
    const std::string number =
        Trim(text.substr(from, close == std::string::npos ? std::string::npos : close - from));
    const std::optional<int64_t> limit = TryStrToInt64(number);
    if (!limit || *limit < -2147483647 || *limit > 2147483647)
        throw EConvertError("'" + number + "' is not a valid integer value");
    // As in the shell, a negative limit lists as many documents as a positive one.
    return static_cast<int>(std::llabs(*limit));
}

std::string Pretty(const nlohmann::ordered_json& value) {
    return value.dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The server has no eval command (MongoDB 4.2 and later: CommandNotFound).
bool IsEvalUnknown(const TBSONDocument& reply) {
    if (IsReplyOk(reply)) return false;
    if (ReplyInteger(reply, "code", 0) == 59) return true;
    const Variant* errmsg = reply.Find("errmsg");
    return errmsg && ContainsText(VarToStr(*errmsg), "no such");
}

bool IsJsonObjectText(const std::string& text) {
    const std::string trimmed = Trim(text);
    return trimmed.size() >= 2 && trimmed.front() == '{' && trimmed.back() == '}';
}

// The end of the quoted text that starts at open (after its closing quote), or the text's end.
size_t QuotedEnd(std::string_view text, size_t open) {
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == text[open])
            return i + 1;
    }
    return text.size();
}

// The end of the value that starts at from: a quoted text, a bracketed value, or a bare value up
// to the next "," or closing bracket outside brackets and quotes.
size_t ValueEnd(std::string_view text, size_t from) {
    if (from >= text.size()) return from;
    if (text[from] == '"' || text[from] == '\'') return QuotedEnd(text, from);
    int depth = 0;
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = QuotedEnd(text, i) - 1;
        } else if (c == '(' || c == '{' || c == '[') {
            ++depth;
        } else if (c == ')' || c == '}' || c == ']') {
            if (depth == 0) return i;
            if (--depth == 0 && (text[from] == '{' || text[from] == '[')) return i + 1;
        } else if (c == ',' && depth == 0) {
            return i;
        }
    }
    return text.size();
}

bool IsSecretKey(std::string_view key, char valueStart) {
    if (SameText(std::string(key), "key")) return valueStart == '"' || valueStart == '\'';
    for (const char* name : {"pwd", "password", "payload"})
        if (SameText(std::string(key), name)) return true;
    return false;
}

bool IsBareKeyChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// A document as the query window shows it: indented text in the given form.
std::string Shown(const TBSONDocument& document, TJsonForm form) {
    return form == TJsonForm::Shell ? IndentShellJsonText(BSONToJson(document, form))
                                    : FormatJsonText(BSONToJson(document));
}

} // namespace

std::string MaskSecrets(std::string_view text) {
    std::string masked;
    masked.reserve(text.size());
    size_t copied = 0;
    size_t i = 0;
    while (i < text.size()) {
        // A key: a quoted text or a bare word, then ":".
        size_t keyStart = i, keyEnd = i, next = i;
        if (text[i] == '"' || text[i] == '\'') {
            next = QuotedEnd(text, i);
            keyStart = i + 1;
            keyEnd = next > keyStart ? next - 1 : keyStart;
        } else if (IsBareKeyChar(text[i])) {
            while (next < text.size() && IsBareKeyChar(text[next])) ++next;
            keyEnd = next;
        } else {
            ++i;
            continue;
        }
        size_t colon = next;
        while (colon < text.size() && static_cast<unsigned char>(text[colon]) <= 32) ++colon;
        if (colon >= text.size() || text[colon] != ':') {
            i = next;
            continue;
        }
        size_t valueStart = colon + 1;
        while (valueStart < text.size() && static_cast<unsigned char>(text[valueStart]) <= 32) ++valueStart;
        if (valueStart >= text.size() || !IsSecretKey(text.substr(keyStart, keyEnd - keyStart), text[valueStart])) {
            i = colon + 1;
            continue;
        }
        const size_t valueEnd = ValueEnd(text, valueStart);
        masked.append(text, copied, valueStart - copied);
        masked += "\"******\"";
        copied = valueEnd;
        i = valueEnd;
    }
    masked.append(text, copied, std::string_view::npos);
    return masked;
}

int ExecuteQueryText(TMongoWire& wire, const std::string& text, std::vector<std::string>& lines, int maximum,
                     TJsonForm form) {
    lines.clear();
    const std::string lower = LowerCase(text);
    const size_t find = lower.find(".find");
    // A find is written on a collection: a call around it (printjson(db.c.find())) is script.
    if (find == std::string::npos || lower.find(".count(") != std::string::npos || lower.find('(') < find) {
        lines.push_back(RunEval(wire, text, form));
        return 0;
    }
    TMongoWireQuery cursor(wire);
    const int limit = LimitOf(text, lower);
    StartFindQuery(cursor, text);
    // The tighter of the two bounds; 0 where neither applies.
    int bound = maximum > 0 ? maximum : 0;
    if (limit > 0 && (bound == 0 || limit < bound)) bound = limit;
    const IBSONDocument document = NewBSON();
    int count = 0;
    while ((bound == 0 || count < bound) && cursor.Next(document)) {
        lines.push_back(Shown(*document, form));
        ++count;
    }
    return count;
}

void StartFindQuery(TMongoWireQuery& cursor, const std::string& text) {
    const std::string lower = LowerCase(text);
    const size_t find = lower.find(".find");
    if (find == std::string::npos) throw EMongoException("The query text has no .find");
    std::string collection = Trim(text.substr(0, find));
    if (StartsText("db.", collection)) collection = collection.substr(3);
    const size_t open = text.find('(', find);
    std::string arguments;
    if (open != std::string::npos) {
        const size_t close = MatchingClose(text, open);
        if (close == std::string::npos)
            throw EMongoException("The query text lacks the \")\" that closes find(");
        arguments = Trim(text.substr(open + 1, close - open - 1));
    }
    std::string queryJson;
    std::string selectorJson;
    if (!arguments.empty()) {
        const size_t comma = TopLevelComma(arguments);
        queryJson = Trim(arguments.substr(0, comma));
        if (comma != std::string::npos) selectorJson = Trim(arguments.substr(comma + 1));
    }
    TLogger& log = TLog::Global();
    log.Debug("Query: " + text);
    log.Debug("QueryJson: " + queryJson);
    log.Debug("SelectorJson: " + selectorJson);
    // Nulls typed in a query are sent: {"x": null} finds documents whose x is null or missing.
    const IBSONDocument query = queryJson.empty() ? NewBSON() : JsonToBSON(queryJson, TJsonNull::Sent);
    const IBSONDocument selector = selectorJson.empty() ? nullptr : JsonToBSON(selectorJson, TJsonNull::Sent);
    cursor.Query(collection, query, 0, selector);
}

std::string RunEval(TMongoWire& wire, const std::string& text, TJsonForm form) {
    const IBSONDocument command = NewBSON();
    command->Set_Item("eval", Variant(text));
    const IBSONDocument reply = wire.Get("$cmd", command);
    if (IsEvalUnknown(*reply)) {
        if (!IsJsonObjectText(text)) throw EMongoException(NoShellJavaScriptMessage);
        return Shown(*wire.Command(JsonToBSON(text, TJsonNull::Sent)), form);
    }
    const Variant* retval = reply->Find("retval");
    if (!retval) return Shown(*reply, form);
    // The value alone, written through a document that holds only it.
    const IBSONDocument holder = NewBSON();
    holder->Set_Item("retval", *retval);
    if (form == TJsonForm::Relaxed)
        return Pretty(nlohmann::ordered_json::parse(BSONToJson(holder)).at("retval"));
    const std::string written = BSONToJson(holder, form);
    constexpr std::string_view opening = "{\"retval\":";
    return IndentShellJsonText(
        std::string_view(written).substr(opening.size(), written.size() - opening.size() - 1));
}

std::string IndentShellJsonText(std::string_view compact) {
    std::string out;
    int depth = 0;
    const auto newLine = [&] {
        out.push_back('\n');
        out.append(static_cast<size_t>(depth) * 4, ' ');
    };
    for (size_t at = 0; at < compact.size(); ++at) {
        const char c = compact[at];
        if (c == '"' || c == '(') {
            // A string, or a helper's arguments with the strings inside them, as written.
            const size_t close =
                c == '"' ? QuotedEnd(compact, at) - 1 : MatchingClose(std::string(compact), at);
            const size_t end = close == std::string::npos ? compact.size() : close + 1;
            out.append(compact.substr(at, end - at));
            at = end - 1;
        } else if (c == '/') {
            // A regular expression literal up to its closing slash (not one escaped or in a class).
            bool inClass = false;
            size_t end = at + 1;
            for (; end < compact.size() && (compact[end] != '/' || inClass); ++end) {
                if (compact[end] == '\\')
                    ++end;
                else if (compact[end] == '[')
                    inClass = true;
                else if (compact[end] == ']')
                    inClass = false;
            }
            out.append(compact.substr(at, end + 1 - at));
            at = end;
        } else if ((c == '{' || c == '[') && at + 1 < compact.size() &&
                   compact[at + 1] == (c == '{' ? '}' : ']')) {
            out.append(compact.substr(at, 2));
            ++at;
        } else if (c == '{' || c == '[') {
            out.push_back(c);
            ++depth;
            newLine();
        } else if (c == '}' || c == ']') {
            --depth;
            newLine();
            out.push_back(c);
        } else if (c == ',') {
            out.push_back(c);
            newLine();
        } else if (c == ':') {
            out += ": ";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string FormatJsonText(const std::string& json) {
    try {
        return Pretty(nlohmann::ordered_json::parse(json));
    } catch (const nlohmann::json::exception& error) {
        throw EJsonDecodeException(error.what());
    }
}

} // namespace corvessa
