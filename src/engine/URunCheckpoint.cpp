// The checkpoint file of a session run: its lines, and its crash-safe rewriting.
#include "engine/URunCheckpoint.h"

#include "base/UFileUtils.h"
#include "base/UStrUtils.h"

#include <sys/stat.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <vector>

namespace corvessa {

namespace {

// Load skips this line and any other line starting with "#".
constexpr std::string_view Heading = "# The rows of an interrupted Corvessa run that the server confirmed";

// The confirmed rows are written at most this long after the server confirmed them while the
// rows sent are covered; announcements closer together than this widen the next one.
constexpr auto RefreshInterval = std::chrono::seconds(1);
// The first and the widest announcement, in batches of an item and in items.
constexpr int64_t FirstAhead = 4;
constexpr int64_t MostAhead = 4096;

// Any field that is not a whole number, or is negative, makes the file refused, with the offending
// text quoted.
int64_t NumberField(const std::string& text, const std::string& fileName) {
    const std::optional<int64_t> value = TryStrToInt64(text);
    if (!value || *value < 0) throw ECheckpointRefused("The checkpoint " + fileName + " is damaged: \"" + text + "\" is no row count.");
    return *value;
}

} // namespace

std::string CheckpointDigest(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The SHA-256 is taken in one EVP_Digest call. The lower-case hex is compared as text with the
    // digests stored in the file.
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw Exception("SHA-256 is not available");
    return LowerCase(HexText(std::string_view(reinterpret_cast<const char*>(digest), size)));
}

void TRunCheckpoint::Start(const std::string& fileName, const std::string& sourceDigest,
                           const std::string& sessionDigest) {
    FileName_ = fileName;
    SourceDigest_ = sourceDigest;
    SessionDigest_ = sessionDigest;
    Items_.clear();
    // -1 means no items were announced ahead, so a fresh run reports no item as possibly started
    // without an entry.
    AheadItems_ = -1;
    LoadedAheadItems_ = -1;
    Ahead_ = FirstAhead;
    if (RAND_bytes(RunKey_.data(), static_cast<int>(RunKey_.size())) != 1)
        throw Exception("No random bytes for the run's checkpoint");
    RunSeconds_ = static_cast<uint32_t>(std::time(nullptr));
    // The file is written at once, so the run key and digests are on disk before any row is sent.
    Save();
}

// Lines without "=" make the file damaged. Keys it does not know are passed over. Entries read
// from the file count as Written, with Queued 0 and not announced ahead.
bool TRunCheckpoint::Load(const std::string& fileName) {
    if (!FileExists(fileName)) return false;
    FileName_ = fileName;
    Items_.clear();
    SourceDigest_.clear();
    SessionDigest_.clear();
    AheadItems_ = -1;
    Ahead_ = FirstAhead;
    std::string runKey;
    std::istringstream lines(ReadFileText(fileName));
    std::string line;
    const auto damaged = [&fileName]() {
        return ECheckpointRefused("The checkpoint " + fileName + " is damaged: delete it to run from the start.");
    };
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) throw damaged();
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "RunKey") runKey = value;
        else if (key == "RunSeconds") RunSeconds_ = static_cast<uint32_t>(NumberField(value, fileName));
        else if (key == "Source") SourceDigest_ = value;
        else if (key == "Session") SessionDigest_ = value;
        else if (key == "AheadItems") AheadItems_ = static_cast<int>(NumberField(value, fileName));
        else if (key == "Item") {
            // <index>|<started or done>|<rows confirmed>|<batch rows>|<rows sent>|<collection>
            std::vector<std::string> parts = SplitString(value, '|');
            if (parts.size() < 6) throw damaged();
            TCheckpointItem item;
            item.Index = static_cast<int>(NumberField(parts[0], fileName));
            item.Done = parts[1] == "done";
            item.Rows = NumberField(parts[2], fileName);
            item.BatchRows = NumberField(parts[3], fileName);
            item.Sent = NumberField(parts[4], fileName);
            item.Written = true;
            // A collection name may hold "|".
            parts.erase(parts.begin(), parts.begin() + 5);
            item.Collection = JoinStrings(parts, "|");
            Items_.push_back(std::move(item));
        }
    }
    const std::optional<std::string> keyBytes = BytesOfHexText(runKey);
    // The run key must be exactly 8 bytes of hex, and both digests must be present.
    if (!keyBytes || keyBytes->size() != RunKey_.size() || SourceDigest_.empty() || SessionDigest_.empty())
        throw damaged();
    std::copy(keyBytes->begin(), keyBytes->end(), RunKey_.begin());
    // LoadedAheadItems_ keeps the interrupted run's window, because AheadItems_ grows again with
    // this run's own writes.
    LoadedAheadItems_ = AheadItems_;
    return true;
}

std::string TRunCheckpoint::MismatchCause(const std::string& sourceDigest, const std::string& sessionDigest) const {
    // The source is checked first, so a run where both changed is told about the source.
    if (sourceDigest != SourceDigest_) return "the source database changed since the interrupted run";
    if (sessionDigest != SessionDigest_)
        return "the session changed since the interrupted run (its items, field maps, load types or settings)";
    return {};
}

const TCheckpointItem* TRunCheckpoint::Item(int index) const {
    const std::lock_guard<std::mutex> guard(Lock_);
    const auto at = std::find_if(Items_.begin(), Items_.end(), [index](const TCheckpointItem& item) { return item.Index == index; });
    // The pointer stays valid while items are added, because a deque's push_back keeps references
    // to its elements.
    return at == Items_.end() ? nullptr : &*at;
}

bool TRunCheckpoint::IsCollectionStarted(const std::string& collection) const {
    const std::lock_guard<std::mutex> guard(Lock_);
    return std::any_of(Items_.begin(), Items_.end(),
                       [&collection](const TCheckpointItem& item) { return item.Collection == collection; });
}

bool TRunCheckpoint::MayHaveStartedUnrecorded(int index) const {
    const std::lock_guard<std::mutex> guard(Lock_);
    const bool recorded =
        std::any_of(Items_.begin(), Items_.end(), [index](const TCheckpointItem& item) { return item.Index == index; });
    // For example, if the file said AheadItems=7, item 5 with no entry gives true, item 9 gives
    // false, and any item with an entry gives false.
    return !recorded && index <= LoadedAheadItems_;
}

// The caller holds Lock_. A new entry is not Written, so until the next Save only an announcement
// ahead can cover it.
TCheckpointItem& TRunCheckpoint::Entry(int index) {
    for (TCheckpointItem& item : Items_)
        if (item.Index == index) return item;
    TCheckpointItem item;
    item.Index = index;
    Items_.push_back(item);
    Unsaved_ = true;
    return Items_.back();
}

void TRunCheckpoint::ItemStarted(int index, const std::string& collection, int64_t batchRows) {
    const std::lock_guard<std::mutex> guard(Lock_);
    TCheckpointItem& item = Entry(index);
    item.Collection = collection;
    // At least 1, so that the announced window Ahead_ * BatchRows is never empty.
    item.BatchRows = std::max<int64_t>(1, batchRows);
    Unsaved_ = true;
}

bool TRunCheckpoint::Covers(const TCheckpointItem& item, int index, int64_t lastRow) const {
    // An entry already in the file covers rows up to its Sent. An entry not yet written is covered
    // only by the items window.
    if (item.Written) return lastRow <= item.Sent;
    return item.AnnouncedAhead && index <= AheadItems_;
}

void TRunCheckpoint::BeforeSending(int index, int64_t lastRow, bool announceAhead) {
    const std::lock_guard<std::mutex> guard(Lock_);
    TCheckpointItem& item = Entry(index);
    item.Queued = std::max(item.Queued, lastRow);
    item.AnnouncedAhead = announceAhead;
    const TClock::time_point now = TClock::now();
    const bool recent = now - LastWrite_ < RefreshInterval;
    if (Covers(item, index, lastRow)) {
        // When already covered, the write only refreshes the confirmed rows, at most once per
        // RefreshInterval.
        if (Unsaved_ && !recent) Save();
        return;
    }
    // Writes forced less than a second apart double the window, 4, 8, 16 up to 4096, so fast
    // sending writes the file less often.
    if (recent) Ahead_ = std::min(Ahead_ * 2, MostAhead);
    Save();
}

void TRunCheckpoint::RowsConfirmed(int index, int64_t rows) {
    const std::lock_guard<std::mutex> guard(Lock_);
    TCheckpointItem& item = Entry(index);
    // Confirmations only move forward; a lower or equal count is ignored.
    if (rows <= item.Rows) return;
    item.Rows = rows;
    Unsaved_ = true;
}

void TRunCheckpoint::ItemDone(int index) {
    const std::lock_guard<std::mutex> guard(Lock_);
    Entry(index).Done = true;
    Unsaved_ = true;
}

void TRunCheckpoint::ItemDoneWhole(int index, const std::string& collection) {
    const std::lock_guard<std::mutex> guard(Lock_);
    TCheckpointItem& item = Entry(index);
    item.Collection = collection;
    item.Done = true;
    Unsaved_ = true;
}

void TRunCheckpoint::SaveChanges() {
    const std::lock_guard<std::mutex> guard(Lock_);
    if (Unsaved_) Save();
}

void TRunCheckpoint::Remove() {
    // Does nothing when neither Start nor Load set a file name.
    if (!FileName_.empty()) DeleteFile(FileName_);
}

void TRunCheckpoint::Save() {
    // What may be sent before the next write: the window beyond each unfinished item's last
    // queued row, and the items after the last one started.
    int lastAnnounced = -1;
    for (TCheckpointItem& item : Items_) {
        if (!item.Done)
            item.Sent = std::max(item.Sent, item.Queued + (item.AnnouncedAhead ? Ahead_ * item.BatchRows : 0));
        if (item.AnnouncedAhead) lastAnnounced = std::max(lastAnnounced, item.Index);
        item.Written = true;
    }
    // For example, last announced item 3 with Ahead_ 8 makes AheadItems_ 11. It never shrinks.
    if (lastAnnounced >= 0) AheadItems_ = std::max<int>(AheadItems_, lastAnnounced + static_cast<int>(Ahead_));
    std::string text(Heading);
    text += "\nRunKey=" + LowerCase(HexText(std::string_view(reinterpret_cast<const char*>(RunKey_.data()), RunKey_.size())));
    text += "\nRunSeconds=" + std::to_string(RunSeconds_);
    text += "\nSource=" + SourceDigest_;
    text += "\nSession=" + SessionDigest_;
    // Written only once some item was announced ahead; Load leaves it at -1 otherwise.
    if (AheadItems_ >= 0) text += "\nAheadItems=" + std::to_string(AheadItems_);
    for (const TCheckpointItem& item : Items_)
        text += "\nItem=" + std::to_string(item.Index) + "|" + (item.Done ? "done" : "started") + "|" +
                std::to_string(item.Rows) + "|" + std::to_string(item.BatchRows) + "|" + std::to_string(item.Sent) + "|" + item.Collection;
    text += "\n";
    // Readable and writable by the owner only.
    WriteFileDurably(FileName_, text, S_IRUSR | S_IWUSR);
    LastWrite_ = TClock::now();
    Unsaved_ = false;
}

} // namespace corvessa
