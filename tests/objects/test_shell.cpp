#include "conflict_fixture.hpp"

#include "zev/revision.h"
#include "zev/revlist.h"
#include "zev/shell.h"

using namespace test;
namespace fs = std::filesystem;

namespace {

using RevSpecPtr = Held<RevSpec, zRevSpecFree>;
using RevListPtr = Held<RevList, zRevListFree>;
using CheckPtr = Held<CheckSpec, zCheckSpecFree>;

struct ShellTest : ConflictFixture {
    Repository *shell = nullptr;
    std::string index_bytes() { return read(place / ".git/index"); }
    void SetUp() override {
        ConflictFixture::SetUp();
        shell = repository.get();
    }
};

TEST_F(ShellTest, ADayOnTheIndex) {
    RepositoryPtr opened(zShellOpen(place.u16string().c_str()));
    ASSERT_OK(opened);
    EXPECT_EQ(narrow(zShellPath(opened.get())), place.string() + "/");
    put("a.dwx", "one");
    put("d/b.dwx", "two");
    EXPECT_OK(zShellAdd(shell, spec({u"*.dwx"}).get()));
    EXPECT_EQ(porcelain(), "A  a.dwx\nA  d/b.dwx");
    EXPECT_OK(zShellCommit(shell, nullptr, u"Ada", u"first"));
    EXPECT_OK(zShellMv(shell, u"d/b.dwx", u"d/c.dwx"));
    put("a.dwx", "changed");
    EXPECT_OK(zShellRefresh(shell, spec({u"a.dwx"}).get()));
    EXPECT_EQ(porcelain(), "M  a.dwx\nR  d/b.dwx -> d/c.dwx");
    const StatusPtr status(zShellStatus(shell, spec({u"a.dwx"}).get()));
    ASSERT_OK(status);
    EXPECT_EQ(zStatusListLength(status.get()), 1u);

    EXPECT_OK(zShellCommit(shell, spec({u"a.dwx"}).get(), u"Ada", u"second"));
    EXPECT_EQ(git(place, "log --format=%s:%an --name-only -1"), "second:Ada\n\na.dwx");
    EXPECT_EQ(porcelain(), "R  d/b.dwx -> d/c.dwx"); // staged, and left so
    EXPECT_OK(zShellRm(shell, spec({u"a.dwx"}, kLiteral).get()));
    EXPECT_FALSE(fs::exists(place / "a.dwx"));
    EXPECT_OK(zShellRevert(shell, spec({u"a.dwx"}, kLiteral).get()));
    EXPECT_EQ(at("a.dwx"), "changed");
    const RevSpecPtr all(zRevSpecNew());
    const RevListPtr log(zShellLog(shell, all.get()));
    ASSERT_OK(log);
    EXPECT_EQ(zRevListLength(log.get()), 2u);
    EXPECT_FALSE(zShellCommit(shell, spec({u"a.dwx"}).get(), u"Ada", u"nothing"));
    EXPECT_EQ(zErrorClass(), 3);
    expect_sound();
}

TEST_F(ShellTest, ConflictsAreDecidedWithoutTheLock) {
    put("a.dwx", "base");
    commit("base");
    merge([&] { put("a.dwx", "theirs"); }, [&] { put("a.dwx", "ours"); });
    AnalysisPtr analysis(zShellConflict(shell, spec({}).get()));
    ASSERT_OK(analysis);
    EXPECT_EQ(told(analysis.get()), "a.dwx: ours a.dwx=3, theirs a.dwx=3;");
    {
        const IndexPtr other = lock();
        EXPECT_OK(other);
        EXPECT_FALSE(zShellResolve(shell, analysis.get()));
        EXPECT_EQ(zErrorClass(), 7);
    }
    EXPECT_OK(zShellResolve(shell, analysis.get())); // with theirs
    EXPECT_EQ(at("a.dwx"), "theirs");
    EXPECT_EQ(unmerged(), "");
    EXPECT_OK(lock());
}

// What an operation does before it looks at anything.
TEST_F(ShellTest, RefusesNullsAndALockedIndex) {
    const SpecPtr some = spec({u"a.dwx"});
    PathSpec *paths = some.get();
    const CheckPtr made(zCheckSpecNew());
    CheckSpec *check = made.get();
    const auto fails = [](int32_t want, bool result, int line) {
        EXPECT_FALSE(result) << line;
        EXPECT_EQ(zErrorClass(), want) << line << " " << narrow(zErrorDetail());
        zRaiseOutOfRange(nullptr);
    };
    const IndexPtr held = lock(); // a null is found before the lock is asked for
    ASSERT_OK(held);
    for (Repository *r : {shell, static_cast<Repository *>(nullptr)}) {
        PathSpec *p = r ? nullptr : paths;
        CheckSpec *c = r ? nullptr : check;
        const zwchar *text = r ? nullptr : u"text";
        fails(2, zShellAdd(r, p), __LINE__);
        fails(2, zShellRm(r, p), __LINE__);
        fails(2, zShellMv(r, text, u"b"), __LINE__);
        fails(2, zShellMv(r, u"a", text), __LINE__);
        fails(2, zShellRefresh(r, p), __LINE__);
        fails(2, zShellRevert(r, p), __LINE__);
        fails(2, zShellStatus(r, p), __LINE__);
        fails(2, zShellLog(r, nullptr), __LINE__);
        fails(2, zShellConflict(r, p), __LINE__);
        fails(2, zShellResolve(r, nullptr), __LINE__);
        fails(2, zShellCommit(r, paths, text, u"message"), __LINE__);
        fails(2, zShellCommit(r, paths, u"Ada", text), __LINE__);
        fails(2, zShellUpdate(r, c), __LINE__);
        fails(2, zShellReset(r, c), __LINE__);
        fails(2, zShellListUpdates(r, p, true), __LINE__);
    }
    fails(2, zShellOpen(nullptr), __LINE__);
    fails(2, zShellPath(nullptr), __LINE__);
    fails(2, zShellCheckout(nullptr, u"path", nullptr), __LINE__);
    fails(2, zShellCheckout(u"url", nullptr, nullptr), __LINE__);
    fails(7, zShellRm(shell, paths), __LINE__);
    fails(7, zShellCommit(shell, nullptr, u"Ada", u"message"), __LINE__);
}

TEST_F(ShellTest, WhatNeedsTheServerSaysWhatIsMissing) {
    const SpecPtr paths = spec({u"a.dwx"});
    const CheckPtr check(zCheckSpecNew());
    // The error of libgit2's look-up, then, with a remote, that of a missing client.
    for (const auto &[error_class, code] : {std::pair{3, -3}, std::pair{15, -1}}) {
        const auto fails = [&](bool result) {
            EXPECT_FALSE(result);
            EXPECT_EQ(zErrorClass(), error_class);
            EXPECT_EQ(zErrorCode(), code);
            zRaiseOutOfRange(nullptr);
        };
        fails(zShellUpdate(shell, check.get()));
        fails(zShellReset(shell, check.get()));
        fails(zShellListUpdates(shell, paths.get(), false));
        git(place, "remote add origin https://name:secret@example.com/x");
    }
    EXPECT_FALSE(zShellCheckout(u"https://name:secret@example.com/x", u"/copy", nullptr));
    EXPECT_EQ(zErrorClass(), 15);
    EXPECT_EQ(narrow(zErrorDetail()).find("secret"), std::string::npos);
}

TEST_F(ShellTest, AFailureLeavesTheIndexFileAsItWas) {
    put("a.dwx", "base");
    put("b.dwx", "base");
    commit("base");
    put("a.dwx", "edited");
    put("c.dwx", "new");
    const std::string before = index_bytes();
    EXPECT_OK(zShellRevert(shell, spec({u"b.dwx"}).get()));
    EXPECT_EQ(index_bytes(), before); // nothing to write
    EXPECT_FALSE(zShellMv(shell, u"a.dwx", u"b.dwx"));
    fs::permissions(place / "c.dwx", fs::perms::none);
    write(place / ".git/refs/heads/master", std::string(40, '1') + "\n");
    EXPECT_FALSE(zShellRevert(shell, spec({u"a.dwx"}).get()));
    EXPECT_FALSE(zShellCommit(shell, spec({u"a.dwx"}).get(), u"Ada", u"message"));
    EXPECT_EQ(index_bytes(), before);
    EXPECT_EQ(at("a.dwx"), "edited");
}

} // namespace
