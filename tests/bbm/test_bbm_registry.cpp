// The scheme registry: registration, construction by identifier, the debug
// listing, and the lookups composite schemes use.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <utility>

#include "BbmTestSupport.h"
#include "bbm/BBMgr_None.h"
#include "bbm/BBMgr_Skip.h"

namespace {

using bbmtest::BbmTest;
using bbmtest::ObjPtr;

// Query functions of schemes that exist only in these tests.
struct Fake {
    const char* name;
    uint32_t id;
    const char* file;
    // Null by default, so a fake can be listed but Construct raises when it is selected.
    BB_CONSTRUCT_FUNC ctor;
    int failing_code;  // this question answers false; -1: none
};
// One record per N with its own identifier, for example 5002 for N = 2. The records are
// process-wide and read on every query, so a test changes an answer by assigning to the record,
// even after registration.
template <size_t N>
Fake g_fake = {"Fake scheme", static_cast<uint32_t>(5000 + N), "tests/fake.cpp", nullptr, -1};

// A query function receives only the question and the output slot, so it cannot be told which fake
// it speaks for. The template argument gives each fake a separate function tied to its own record.
template <size_t N>
bool FakeQuery(BadBlockMgr::BB_SUPPORT_QUERY_E code, void** out) {
    const Fake& f = g_fake<N>;
    // Refusing here leaves the output slot untouched. With failing_code at -1 no question matches
    // and every one goes on to QueryAnswer.
    if (static_cast<int>(code) == f.failing_code) return false;
    return BadBlockMgr::QueryAnswer(code, out, f.name, f.id, f.file, f.ctor);
}

// Expands to the addresses of FakeQuery<0>, FakeQuery<1> and so on. A run-time loop could not do
// this, because N must be known at compile time.
template <size_t... I>
std::vector<BB_QUERY_FUNC> FakeQueries(std::index_sequence<I...>) {
    return {&FakeQuery<I>...};
}

// The order in which the host lists the schemes.
const uint32_t kListOrder[] = {
    0,   1,   53,  72,  11,  33,  28,  39,  51,  60,  16,  21,  54,  65,  66,  6,   26,  9,   88,  84,  93,
    94,  116, 114, 115, 98,  95,  107, 108, 112, 120, 111, 76,  105, 99,  127, 129, 134, 23,  56,  138, 176,
    186, 140, 141, 142, 149, 150, 43,  152, 136, 153, 139, 156, 157, 160, 77,  166, 173, 174, 146, 181, 86,
    177, 197, 184, 183, 190, 192, 201, 206, 203, 208, 209, 172, 178, 148, 210, 212, 213, 214, 215, 217, 169,
    220, 219, 182, 222, 221, 225, 227, 230, 233, 185, 232, 236, 237, 231, 238, 240, 242, 118};

// Gives the index in kListOrder, so 53 has rank 2. An unlisted identifier such as 9000 gets 1000,
// which is above every index and therefore sorts after all listed ones, while two unlisted ones
// tie.
int ListRank(uint32_t id) {
    for (size_t i = 0; i < sizeof kListOrder / sizeof kListOrder[0]; ++i)
        if (kListOrder[i] == id) return static_cast<int>(i);
    return 1000;
}

// Identifiers in the order of the debug listing.
std::vector<uint32_t> ListedIds() {
    // Reads everything in the debug output, so callers clear it before producing the listing they
    // want to examine.
    std::vector<uint32_t> ids;
    for (const std::string& l : sim::DebugLines()) {
        // The marker is six characters long, hence the step of 6 to the digits. Small identifiers
        // are padded, as in "0x 1", and strtoul skips that blank. The heading and error lines have
        // no marker and add nothing.
        size_t at = l.find("\tID=0x");
        if (at != std::string::npos) ids.push_back(static_cast<uint32_t>(std::strtoul(l.c_str() + at + 6, nullptr, 16)));
    }
    return ids;
}

// Every write to the debug channel, one entry per dbgprintf call.
std::vector<std::string> g_writes;
// The buffer is not null-terminated, so the length must be used. Returning the full size tells
// stdio that everything was consumed; a smaller value would count as a write error.
ssize_t RecordWrite(void*, const char* buf, size_t size) {
    g_writes.emplace_back(buf, size);
    return static_cast<ssize_t>(size);
}

// ---- registration ----

struct BuiltIn {
    uint32_t id;
    const char* name;
    const char* file;
};

// Asks each built-in scheme for its name, file and identifier through the same query function that
// Construct relies on.
TEST_F(BbmTest, TheFrameworkSchemesAreRegistered) {
    const BuiltIn cases[] = {{0, "None", "bbm/BBMgr_None.cpp"},
                             {1, "Skip Bad Blocks", "bbm/BBMgr_Skip.cpp"},
                             {181, "Skip with Atmel BBM Largepage", "bbm/BBMgr_SkipAtmelLargepage.cpp"}};
    for (const BuiltIn& c : cases) {
        SCOPED_TRACE(c.name);
        BB_QUERY_FUNC q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(c.id), &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, c.name);
        void* out = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), c.file);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_UNIQUE_ID, &out));
        // The identifier travels in the pointer value itself and is not something to dereference.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(out), c.id);
        // Codes beyond the four questions are refused and leave the slot alone.
        out = &out;
        EXPECT_FALSE(q(static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &out));
        EXPECT_EQ(out, &out);
    }
    BB_QUERY_FUNC skip = nullptr, atmel = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(1, &skip));
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(181, &atmel));
    void* f1 = nullptr;
    void* f181 = nullptr;
    // Schemes 1 and 181 differ in name and file but share one constructor, which is why selecting
    // 181 builds a BBMgr_Skip in the construction tests.
    skip(BadBlockMgr::BB_QUERY_CONSTRUCTOR, &f1);
    atmel(BadBlockMgr::BB_QUERY_CONSTRUCTOR, &f181);
    EXPECT_EQ(f1, f181);
    EXPECT_EQ(f1, reinterpret_cast<void*>(&BBMgr_Skip::Construct));
}

TEST_F(BbmTest, RegistrationsStandInTheHostsListOrder) {
    sim::ClearDebug();
    BadBlockMgr::GetAllBBSchemes();
    std::vector<uint32_t> ids = ListedIds();
    // Must stop the test here, since the next lines index the first entries.
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[1], 1u);
    // Listed identifiers are unique and in list order; unlisted ones follow.
    for (size_t i = 1; i < ids.size(); ++i) {
        if (ListRank(ids[i - 1]) < 1000)
            EXPECT_LT(ListRank(ids[i - 1]), ListRank(ids[i])) << ids[i - 1] << " before " << ids[i];
        else
            EXPECT_EQ(ListRank(ids[i]), 1000) << ids[i - 1] << " before " << ids[i];
    }
}

// Registers fakes after the built-in schemes and checks that they are sorted in rather than
// appended. AddBBScheme returns the new number of entries.
TEST_F(BbmTest, ALateRegistrationTakesItsPlaceInTheList) {
    g_fake<0>.id = 53;   // listed third
    g_fake<1>.id = 9000; // not listed: goes last
    g_fake<2>.id = 146;  // listed right before 181
    int before = BadBlockMgr::GetAllBBSchemes();
    EXPECT_EQ(BadBlockMgr::AddBBScheme(&FakeQuery<0>), before + 1);
    EXPECT_EQ(BadBlockMgr::AddBBScheme(&FakeQuery<1>), before + 2);
    EXPECT_EQ(BadBlockMgr::AddBBScheme(&FakeQuery<2>), before + 3);
    sim::ClearDebug();
    BadBlockMgr::GetAllBBSchemes();
    std::vector<uint32_t> ids = ListedIds();
    ASSERT_EQ(ids.size(), static_cast<size_t>(before + 3));
    // Gives the index of an identifier in the listing, or the list size if it is absent, so a
    // missing entry would appear to stand last.
    auto pos = [&](uint32_t id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    EXPECT_LT(pos(1), pos(53));
    EXPECT_LT(pos(53), pos(181));
    EXPECT_LT(pos(146), pos(181));
    EXPECT_EQ(ids.back(), 9000u);
    // Stops before the last entry, which is 9000 and has been checked just above.
    for (size_t i = 1; i + 1 < ids.size(); ++i) EXPECT_LE(ListRank(ids[i - 1]), ListRank(ids[i]));
}

// Fills the registry to its limit and checks that one more registration changes nothing.
TEST_F(BbmTest, TheRegistryHoldsAtMost256Schemes) {
    int count = BadBlockMgr::GetAllBBSchemes();
    ASSERT_LT(count, BadBlockMgr::kMaxSchemes);
    // The same query is added again and again: duplicates are accepted and each takes up an entry.
    for (int n = count + 1; n <= BadBlockMgr::kMaxSchemes; ++n) ASSERT_EQ(BadBlockMgr::AddBBScheme(&FakeQuery<0>), n);
    sim::ClearDebug();
    // An identifier no other entry has, so the failed lookup below proves that the refused scheme
    // was not stored.
    g_fake<29>.id = 7777;
    EXPECT_EQ(BadBlockMgr::AddBBScheme(&FakeQuery<29>), -1);
    EXPECT_EQ(sim::DebugText(), "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n");
    // Starts non-null to show that a failed lookup resets the caller's pointer.
    BB_QUERY_FUNC q = &FakeQuery<2>;
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(7777, &q));
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), 256);
    // The schemes registered first stay selectable.
    host.SetValue("Bad block handling type", 1);
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    ObjPtr<BadBlockMgr> s(BadBlockMgr::Construct(&p, nullptr));
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
}

// ---- construction ----

struct ConstructCase {
    uint32_t id;
    const char* name;
    const std::type_info* type;
};

// Follows a selection from the setting to the finished object: the type, the parameters copied
// into it, the host it is tied to and the single event log line.
TEST_F(BbmTest, ConstructBuildsTheSchemeTheSettingNames) {
    const ConstructCase cases[] = {{0, "None", &typeid(BBMgr_None)},
                                   {1, "Skip Bad Blocks", &typeid(BBMgr_Skip)},
                                   {181, "Skip with Atmel BBM Largepage", &typeid(BBMgr_Skip)}};
    for (const ConstructCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.SetValue("Bad block handling type", c.id);
        // The host is shared by the rows, so old entries would break the count of one below.
        host.ClearEventLog();
        uint32_t blocks_before = pPSCurPtrNum;
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        p.image_blocks = 1500;
        ObjPtr<BadBlockMgr> s(BadBlockMgr::Construct(&p, nullptr));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(typeid(*s), *c.type);
        // Building a scheme raises this counter by exactly one; the rejected selections further
        // down must leave it unchanged.
        EXPECT_EQ(pPSCurPtrNum, blocks_before + 1);
        EXPECT_EQ(s->m_image_blocks, 1500u);
        EXPECT_EQ(s->m_flashapi_p, &host);
        EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
        ASSERT_EQ(host.EventLog().size(), 1u);
        EXPECT_EQ(host.EventLog()[0], std::string("Bad blocking scheme = ") + c.name);
    }
}

TEST_F(BbmTest, ConstructReadsTheGivenSettingName) {
    // The default setting would select None, so getting a BBMgr_Skip proves that the named setting
    // was read instead.
    host.SetValue("Bad block handling type", 0);
    host.SetValue("Second scheme selector", 1);
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    char name[] = "Second scheme selector";
    ObjPtr<BadBlockMgr> s(BadBlockMgr::Construct(&p, name));
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
}

struct UnknownCase {
    uint32_t id;
    const char* text;
};

// The identifier is printed in hexadecimal, padded with a blank to two places: 2 becomes "0x 2"
// and 300 becomes "0x12C".
TEST_F(BbmTest, ConstructRejectsAnIdentifierNoSchemeHas) {
    const UnknownCase cases[] = {{2, "Unsupported Bad block handling type ID=0x 2"},
                                 {7, "Unsupported Bad block handling type ID=0x 7"},
                                 {300, "Unsupported Bad block handling type ID=0x12C"},
                                 {0xFFFFFFFFu, "Unsupported Bad block handling type ID=0xFFFFFFFF"}};
    for (const UnknownCase& c : cases) {
        SCOPED_TRACE(c.text);
        host.SetValue("Bad block handling type", c.id);
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        uint32_t blocks_before = pPSCurPtrNum;
        ExpectRaise([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, c.text, "bbm/BBSchemeRegistry.cpp");
        EXPECT_EQ(pPSCurPtrNum, blocks_before);
    }
}

// A null name makes Construct fall back to the default setting, and the message quotes that name.
TEST_F(BbmTest, ConstructWithoutTheSettingRaisesMissingParameter) {
    host.ClearSetting("Bad block handling type");
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    ExpectRaise([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, "Missing parameter: Bad block handling type",
                "bbm/BBSchemeRegistry.cpp");
}

struct BrokenCase {
    const char* name;
    const char* display;
    int failing_code;
    const char* text;
    // Tells how far Construct got: the scheme name is posted to the event log after the name query
    // succeeds and before the constructor is asked for.
    bool name_posted;
};

// Each of the two questions can fail in two ways, by being refused or by being answered with null,
// and both ways must raise the same text.
TEST_F(BbmTest, ConstructRaisesWhenASchemeCannotAnswer) {
    const BrokenCase cases[] = {
        {"name query fails", "Fake scheme", 0, "Error querying BadBlocking Scheme", false},
        {"no name", nullptr, -1, "Error querying BadBlocking Scheme", false},
        {"constructor query fails", "Fake scheme", 3, "Error constructing BadBlocking Scheme", true},
        {"no constructor", "Fake scheme", -1, "Error constructing BadBlocking Scheme", true},
    };
    // Entries from earlier rows stay registered, so each row needs its own query function and
    // record.
    BB_QUERY_FUNC queries[] = {&FakeQuery<3>, &FakeQuery<4>, &FakeQuery<5>, &FakeQuery<6>};
    Fake* fakes[] = {&g_fake<3>, &g_fake<4>, &g_fake<5>, &g_fake<6>};
    for (size_t i = 0; i < 4; ++i) {
        const BrokenCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // Gives the row an identifier of its own, 6000 to 6003, so that the lookup cannot hit the
        // fake of an earlier row.
        uint32_t id = 6000 + static_cast<uint32_t>(i);
        *fakes[i] = Fake{c.display, id, "tests/fake.cpp", nullptr, c.failing_code};
        BB_QUERY_FUNC q = queries[i];
        ASSERT_GT(BadBlockMgr::AddBBScheme(q), 0);
        host.SetValue("Bad block handling type", id);
        host.ClearEventLog();
        BadBlockMgr::BB_SCHEME_PARAMS p = Params();
        ExpectRaise([&] { BadBlockMgr::Construct(&p, nullptr); }, 553, c.text, "bbm/BBSchemeRegistry.cpp");
        if (c.name_posted) {
            ASSERT_EQ(host.EventLog().size(), 1u);
            EXPECT_EQ(host.EventLog()[0], "Bad blocking scheme = Fake scheme");
        } else {
            EXPECT_TRUE(host.EventLog().empty());
        }
    }
}

// ---- lookups for composite schemes ----

TEST_F(BbmTest, LookupsBuildAChildSchemeByIdentifier) {
    BB_QUERY_FUNC q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0, &q));
    const char* name = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "None");
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    p.dev_blocks = 1024;
    BadBlockMgr* child = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &child));
    // The caller owns the child, so it is wrapped at once and released even if a later check ends
    // the test.
    ObjPtr<BadBlockMgr> owned(child);
    EXPECT_EQ(typeid(*child), typeid(BBMgr_None));
    EXPECT_EQ(child->m_dev_blocks, 1024u);

    q = &FakeQuery<0>;
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(4242, &q));
    EXPECT_EQ(q, nullptr);
}

// The two lookups treat their output differently on failure: BBSchemeGetName sets a null name when
// the answer is null, while BBSchemeContruct leaves the caller's pointer as it was.
TEST_F(BbmTest, LookupsAnswerFalseForSchemesThatCannotAnswer) {
    g_fake<0> = Fake{nullptr, 6100, "tests/fake.cpp", nullptr, -1};
    g_fake<1> = Fake{"Fake scheme", 6101, "tests/fake.cpp", nullptr, 0};
    const char* name = "untouched";
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(&FakeQuery<0>, &name));
    EXPECT_EQ(name, nullptr);
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(&FakeQuery<1>, &name));
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    // Only a recognisable non-null value to compare against afterwards; it is never dereferenced
    // as a scheme.
    BadBlockMgr* out = reinterpret_cast<BadBlockMgr*>(&p);
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(&FakeQuery<0>, &p, &out));
    EXPECT_EQ(out, reinterpret_cast<BadBlockMgr*>(&p));
    // Now a usable constructor exists but the question is refused, so the false result must come
    // from the refusal and not from a null pointer.
    g_fake<0>.failing_code = 3;
    g_fake<0>.ctor = &BBMgr_None::Construct;
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(&FakeQuery<0>, &p, &out));
    EXPECT_EQ(out, reinterpret_cast<BadBlockMgr*>(&p));
}

// ---- the debug listing ----

TEST_F(BbmTest, GetAllBBSchemesListsEverySchemeInChunksOfAtLeast1024Characters) {
    // A fake's line takes 76 characters with its newline, so the 29 that answer give 2204
    // characters, enough for more than one chunk.
    std::vector<BB_QUERY_FUNC> fakes = FakeQueries(std::make_index_sequence<30>());
    g_fake<7>.failing_code = 2;  // its line becomes the error line
    for (BB_QUERY_FUNC q : fakes) ASSERT_GT(BadBlockMgr::AddBBScheme(q), 0);

    cookie_io_functions_t io = {nullptr, &RecordWrite, nullptr, nullptr};
    std::FILE* sink = fopencookie(nullptr, "w", io);
    ASSERT_NE(sink, nullptr);
    // A full buffer of 64 KiB keeps stdio from splitting a chunk, so the recorded pieces reflect
    // how the listing was written.
    std::setvbuf(sink, nullptr, _IOFBF, 1 << 16);
    g_writes.clear();
    sim::ClearDebug();
    sim::SetDebugEcho(sink);
    int count = BadBlockMgr::GetAllBBSchemes();
    // The echo must be detached before the stream is closed, or later debug output would go to a
    // closed stream.
    sim::SetDebugEcho(nullptr);
    std::fclose(sink);

    std::vector<std::string> lines = sim::DebugLines();
    // One heading plus one line per scheme; the scheme that fails its query still takes a line.
    ASSERT_EQ(lines.size(), static_cast<size_t>(count) + 1);
    EXPECT_EQ(lines[0], "Registered Bad Blocking schemes are:");
    EXPECT_EQ(lines[1], "    None                          \tID=0x 0  FileName=bbm/BBMgr_None.cpp  ");
    EXPECT_EQ(lines[2], "    Skip Bad Blocks               \tID=0x 1  FileName=bbm/BBMgr_Skip.cpp  ");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "    Skip with Atmel BBM Largepage \tID=0xB5  FileName=bbm/BBMgr_SkipAtmelLargepage.cpp"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "    Fake scheme                   \tID=0x138A  FileName=tests/fake.cpp      "),
              lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error querying BadBlocking Scheme"), 1);

    ASSERT_GE(g_writes.size(), 2u);
    std::string joined;
    for (size_t i = 0; i < g_writes.size(); ++i) {
        const std::string& w = g_writes[i];
        joined += w;
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w.back(), '\n');
        // The last chunk holds whatever remains and may be shorter.
        if (i + 1 < g_writes.size()) {
            EXPECT_GE(w.size(), 1024u) << "chunk " << i;
            // Written as soon as it reached 1024: without its last line it was shorter.
            size_t last_line = w.rfind('\n', w.size() - 2);
            // The search skips the final newline, so last_line + 1 is the length before the last
            // line was added. A chunk of 1064 ending in a 76-character line gives 988.
            EXPECT_LT(last_line + 1, 1024u) << "chunk " << i;
        }
    }
    // Joined together the chunks must equal the full text, so nothing is lost or repeated at the
    // boundaries.
    EXPECT_EQ(joined, sim::DebugText());
}

TEST_F(BbmTest, GetAllBBSchemesRaisesAtAnEmptyEntry) {
    // A null query is accepted and counted like any other; it is the listing that raises, with 32
    // instead of the 553 used by Construct.
    ASSERT_GT(BadBlockMgr::AddBBScheme(nullptr), 0);
    ExpectRaise([] { BadBlockMgr::GetAllBBSchemes(); }, 32, "assert failed: fpQuery!=NULL",
                "bbm/BBSchemeRegistry.cpp");
    // Selection walks past it.
    host.SetValue("Bad block handling type", 181);
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    ObjPtr<BadBlockMgr> s(BadBlockMgr::Construct(&p, nullptr));
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
}

}  // namespace
