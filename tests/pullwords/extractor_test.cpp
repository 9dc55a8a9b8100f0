// The extraction loop against a scripted filter: separators, value chunks,
// the soft length limit, and the statuses and messages of every failure.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "pullwords/text_extractor.h"

namespace pullwords {
namespace {

// One scripted chunk: a GetChunk status, its break type and flags, and the
// text GetText serves (in pieces of at most the requested size), or a GetText
// failure status.
struct Step {
  // Defaults make a bare Step a paragraph-ending text chunk with no text. A Step written as just a
  // status, as in {FILTER_E_LINK_UNAVAILABLE}, makes GetChunk fail with that status instead.
  HRESULT chunkStatus = S_OK;
  std::int32_t breakType = CHUNK_EOP;
  std::uint32_t flags = CHUNK_TEXT;
  std::u16string text;
  // Checked before any text is served, so a step with a text failure never yields part of its
  // text.
  HRESULT textFailure = S_OK;
  bool lastTextStatus = true;  // end with FILTER_S_LAST_TEXT, else FILTER_E_NO_MORE_TEXT
};

// The whole scenario for one extraction: load, query and Init outcomes, then the chunks in order.
// Pull copies it into g_script before each run, so no state leaks between cases.
struct Script {
  HRESULT loadStatus = S_OK;
  bool hasFilter = true;
  HRESULT initStatus = S_OK;
  // Makes every GetText call throw std::bad_alloc, so the extractor's exception path (E_FAIL,
  // "Unexpected exception") can be reached.
  bool throwInText = false;
  std::vector<Step> steps;
};

// ScriptedLoad is passed as a plain function pointer and takes no scenario argument, so the loader
// and the filter both read the scenario from here.
Script g_script;

// One object plays both roles: the loader returns it as a FilterObject, and QueryFilter returns
// the same object as its IFilter unless hasFilter is false, which drives the "Unable to query"
// case.
class ScriptedFilter : public IFilter, public FilterObject {
 public:
  IFilter* QueryFilter() override { return g_script.hasFilter ? this : nullptr; }
  HRESULT Init(std::uint32_t flags, std::uint32_t, const void*, std::uint32_t*) override {
    // The extractor must pass exactly this flag value; any other value fails the test from inside
    // the filter.
    EXPECT_EQ(flags, 0x5Du);
    return g_script.initStatus;
  }
  HRESULT GetChunk(StatChunk* stat) override {
    // After the last step, every further call reports end of chunks, which is how a script ends
    // the loop with success.
    if (next_ >= g_script.steps.size()) return FILTER_E_END_OF_CHUNKS;
    const Step& s = g_script.steps[next_++];
    // The step index has already advanced even when the step fails, so a skipped chunk is not
    // handed out again and the next GetChunk moves on.
    offset_ = 0;
    // A failing step leaves stat untouched; the extractor decides from the status alone whether to
    // skip the chunk or abort.
    if (Failed(s.chunkStatus)) return s.chunkStatus;
    stat->breakType = s.breakType;
    stat->flags = s.flags;
    return S_OK;
  }
  HRESULT GetText(std::uint32_t* count, char16_t* buffer) override {
    if (g_script.throwInText) throw std::bad_alloc();
    // Text always belongs to the step most recently handed out, so GetText is valid only after at
    // least one GetChunk.
    const Step& s = g_script.steps[next_ - 1];
    if (Failed(s.textFailure)) return s.textFailure;
    // Characters of this chunk not yet served; once none are left, the call returns
    // FILTER_E_NO_MORE_TEXT with a count of zero.
    const std::size_t left = s.text.size() - offset_;
    if (left == 0) {
      *count = 0;
      return FILTER_E_NO_MORE_TEXT;
    }
    // *count comes in as the buffer capacity and goes out as the number copied. A 5000-character
    // chunk read through a 4096-unit buffer arrives as 4096 and then 904.
    const std::size_t n = std::min<std::size_t>(*count, left);
    std::copy_n(s.text.data() + offset_, n, buffer);
    offset_ += n;
    *count = static_cast<std::uint32_t>(n);
    // The last piece normally carries FILTER_S_LAST_TEXT. With lastTextStatus false, the piece
    // returns S_OK and the extractor must call again to see FILTER_E_NO_MORE_TEXT, as the "sent"
    // step in the separator test does.
    return offset_ == s.text.size() && s.lastTextStatus ? FILTER_S_LAST_TEXT : S_OK;
  }

 private:
  std::size_t next_ = 0;
  std::size_t offset_ = 0;
};

// Loader handed to TextExtractor. It fails with the scripted status without creating anything, or
// else gives the extractor ownership of a new ScriptedFilter.
HRESULT ScriptedLoad(const std::string&, std::unique_ptr<FilterObject>* out) {
  if (Failed(g_script.loadStatus)) return g_script.loadStatus;
  *out = std::make_unique<ScriptedFilter>();
  return S_OK;
}

struct Outcome {
  HRESULT hr;
  std::u16string text;
  ErrorRecord error;
};

// Clears the error record first, so a record left by an earlier case can't pass for this one, then
// takes the record this run produced. A maxLength of 0 means no limit.
Outcome Pull(const Script& script, std::int32_t maxLength = 0) {
  g_script = script;
  ClearErrorRecord();
  TextExtractor extractor(&ScriptedLoad);
  Outcome o;
  o.hr = extractor.PullWords("/data/doc.x", maxLength, &o.text);
  o.error = TakeErrorRecord();
  return o;
}

TEST(PullWordsLoop, SeparatorsFollowBreakTypes) {
  Script s;
  s.steps = {{S_OK, CHUNK_NO_BREAK, CHUNK_TEXT, u"first"},
             {S_OK, CHUNK_EOP, CHUNK_TEXT, u"para"},
             {S_OK, CHUNK_EOW, CHUNK_TEXT, u"word"},
             {S_OK, CHUNK_EOS, CHUNK_TEXT, u"sent", S_OK, false},
             {S_OK, CHUNK_EOC, CHUNK_TEXT, u"chap"},
             {S_OK, 7, CHUNK_TEXT, u"odd"}};
  const Outcome o = Pull(s);
  EXPECT_EQ(o.hr, S_OK);
  // The separator goes before each chunk's text and follows that chunk's own break type. EOP, EOS
  // and EOC give "\r\n" and EOW gives a space. NO_BREAK and an unknown value such as 7 give
  // nothing, hence "chapodd".
  EXPECT_EQ(o.text, u"first\r\npara word\r\nsent\r\nchapodd");
  EXPECT_FALSE(o.error.set);
}

TEST(PullWordsLoop, ValueChunksAndUnavailableEmbeddingsAreSkipped) {
  Script s;
  s.steps = {{S_OK, CHUNK_EOP, CHUNK_VALUE, u"property"},
             {FILTER_E_EMBEDDING_UNAVAILABLE},
             {FILTER_E_LINK_UNAVAILABLE},
             {S_OK, CHUNK_EOP, CHUNK_VALUE, u"another"}};
  const Outcome o = Pull(s);
  EXPECT_EQ(o.hr, S_OK);
  // Value chunks are read but not kept. Embedding and link unavailability skip the chunk without
  // aborting, so the run succeeds with empty text.
  EXPECT_TRUE(o.text.empty());
}

TEST(PullWordsLoop, SoftLengthLimit) {
  Script s;
  s.steps = {{S_OK, CHUNK_EOP, CHUNK_TEXT, std::u16string(5000, u'a')},
             {S_OK, CHUNK_EOP, CHUNK_TEXT, u"never read"}};
  // The limit is tested only after a whole buffer is appended. The 2 separator characters plus the
  // first 4096-character buffer make 4098, more than 10, so the run stops there with S_FALSE and
  // keeps all 4098.
  Outcome o = Pull(s, 10);
  EXPECT_EQ(o.hr, S_FALSE);
  EXPECT_EQ(o.text, u"\r\n" + std::u16string(4096, u'a'));

  o = Pull(s, 0);
  EXPECT_EQ(o.hr, S_OK);
  // With no limit, both chunks come through whole: 2 + 5000 for the first, then 2 + the 10
  // characters of "never read".
  EXPECT_EQ(o.text.size(), 2u + 5000u + 2u + 10u);

  // A negative limit counts as already reached, so nothing is appended, not even the first
  // separator.
  o = Pull(s, -1);
  EXPECT_EQ(o.hr, S_FALSE);
  EXPECT_TRUE(o.text.empty());

  // Exactly the first chunk is not longer than the limit, so the next chunk is
  // read, and only the check after its buffer cuts the text short.
  o = Pull(s, 5002);
  EXPECT_EQ(o.hr, S_FALSE);
  // The result is 2 + 5000 + 2 + 10: the text is never trimmed back to the limit, so it can run
  // past it by up to one buffer.
  EXPECT_EQ(o.text.size(), 5014u);
}

TEST(PullWordsLoop, ArgumentErrorsSetNoRecord) {
  TextExtractor extractor(&ScriptedLoad);
  std::u16string text = u"old";
  // Argument checks come before any loading and leave no error record. A null path or null output
  // gives E_POINTER, and an empty path gives E_INVALIDARG.
  EXPECT_EQ(extractor.PullWords(nullptr, 0, &text), E_POINTER);
  EXPECT_EQ(extractor.PullWords("", 0, &text), E_INVALIDARG);
  EXPECT_EQ(extractor.PullWords("/x", 0, nullptr), E_POINTER);
  EXPECT_FALSE(TakeErrorRecord().set);
}

TEST(PullWordsLoop, FailuresCarryStatusMessageAndIdentity) {
  struct Case {
    const char* name;
    Script script;
    HRESULT status;
    const char* message;
  };
  // Each helper builds a scenario that fails at one stage: load, Init, the second GetChunk, or the
  // first GetText.
  auto load = [](HRESULT hr) { Script s; s.loadStatus = hr; return s; };
  auto init = [](HRESULT hr) { Script s; s.initStatus = hr; return s; };
  auto chunk = [](HRESULT hr) {
    Script s;
    // The first chunk succeeds, so the failure comes after text has been gathered, and the
    // empty-text check proves that "partial" is thrown away.
    s.steps = {{S_OK, CHUNK_EOP, CHUNK_TEXT, u"partial"}, {hr}};
    return s;
  };
  auto text = [](HRESULT hr) {
    Script s;
    // textFailure is the fifth member, so this step's first GetText fails before any text is
    // served.
    s.steps = {{S_OK, CHUNK_EOP, CHUNK_TEXT, u"x", hr}};
    return s;
  };
  Script noFilter;
  noFilter.hasFilter = false;
  Script throws;
  throws.throwInText = true;
  // A step is needed so that GetText, where the throw happens, is reached at all.
  throws.steps = {{S_OK, CHUNK_EOP, CHUNK_TEXT, u"x"}};
  // A status none of the stage tables names, so each stage falls back to its "Unexpected error."
  // message.
  const HRESULT other = static_cast<HRESULT>(0x80001234u);
  const Case cases[] = {
      {"load access", load(E_ACCESSDENIED), E_ACCESSDENIED, "LoadIFilter: Access denied to the filter file."},
      {"load handle", load(E_HANDLE), E_HANDLE, "LoadIFilter: Invalid handle, probably due to a low-memory situation."},
      {"load arg", load(E_INVALIDARG), E_INVALIDARG, "LoadIFilter: Invalid parameter."},
      {"load memory", load(E_OUTOFMEMORY), E_OUTOFMEMORY, "LoadIFilter: Insufficient memory or other resources to complete the operation."},
      {"load fail", load(E_FAIL), E_FAIL, "LoadIFilter: Unknown error."},
      {"load file", load(FILTER_E_ACCESS), FILTER_E_ACCESS, "LoadIFilter: Unable to access file."},
      {"load password", load(FILTER_E_PASSWORD), FILTER_E_PASSWORD, "LoadIFilter: Access has been denied because of password protection or similar security measures."},
      {"load other", load(other), other, "LoadIFilter: Unexpected error."},
      {"query", noFilter, E_FAIL, "Unable to query for IFilter interface."},
      {"init password", init(FILTER_E_PASSWORD), FILTER_E_PASSWORD, "Init: Access has been denied because of password protection or similar security measures."},
      {"init fail", init(E_FAIL), E_FAIL, "Init: File filter for this file type not found."},
      {"init access", init(FILTER_E_ACCESS), FILTER_E_ACCESS, "Init: Unable to access file."},
      {"init arg", init(E_INVALIDARG), E_INVALIDARG, "Init: Count and contents of attributes do not agree."},
      {"init other", init(other), other, "Init: Unexpected error."},
      {"chunk access", chunk(FILTER_E_ACCESS), FILTER_E_ACCESS, "GetChunk: Access failure."},
      {"chunk password", chunk(FILTER_E_PASSWORD), FILTER_E_PASSWORD, "GetChunk: Password or other security-related access failure."},
      {"chunk other", chunk(other), other, "GetChunk: Unexpected error."},
      {"text none", text(FILTER_E_NO_TEXT), FILTER_E_NO_TEXT, "GetText: The current chunk does not contain text."},
      {"text other", text(other), other, "GetText: Unexpected error."},
      {"exception", throws, E_FAIL, "Unexpected exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Pull(c.script);
    EXPECT_EQ(o.hr, c.status);
    EXPECT_TRUE(o.text.empty());  // partial text is discarded
    ASSERT_TRUE(o.error.set);
    EXPECT_EQ(o.error.description, c.message);
    EXPECT_EQ(o.error.guid, "{E5070C86-C142-4199-B17B-5AA76CBA3BF2}");
    EXPECT_EQ(o.error.source, "PullWords.TextExtractor.1");
  }
}

TEST(NormalizeChunkText, FoldsTheTabledCharacters) {
  const struct {
    char16_t in;
    char16_t out;
  } cases[] = {
      {0x0000, u' '}, {0x0007, u' '}, {0x0009, 0x0009}, {0x000A, 0x000A}, {0x000B, u' '},
      {0x000D, 0x000D}, {0x001F, u' '}, {0x00A0, 0x00A0}, {0x00A9, u'c'}, {0x00B2, u'2'},
      {0x00B6, u'\n'}, {0x2014, u'-'}, {0x201C, u'"'}, {0x2026, u'.'}, {0x2029, u'\n'},
      {0x2075, u'5'}, {0x2089, u'9'}, {0x2460, u'1'}, {0x2468, u'9'}, {0x2490, u'9'},
      {0x249C, u'a'}, {0x24B5, u'z'}, {0x24B6, u'A'}, {0x24CF, u'Z'}, {0x24E9, u'z'},
      {0x24EA, u'0'}, {0x2501, u'|'}, {0x2588, u'#'}, {0x25CB, u'*'}, {0x2606, u'.'},
      {0x3000, u' '}, {0x3001, u','}, {0x3002, u'.'}, {0x300C, 0x300C}, {0x300D, 0x300D},
      {0x3012, 0x3012}, {0x3029, u'9'}, {0x3228, u'9'}, {0x3280, u'1'}, {0xD83D, u' '},
      {0xDE00, u' '}, {0xE000, u' '}, {0xF8FE, u' '}, {0xF8FF, 0xF8FF}, {0xFE6B, u'@'},
      {0xFF10, u'0'}, {0xFF19, u'9'}, {0xFF21, u'A'}, {0xFF5E, u'~'}, {0xFF61, 0xFF61},
      {0xFF76, 0xFF76}, {0xFFFE, u' '}, {0x3042, 0x3042}, {0x5C71, 0x5C71},
  };
  for (const auto& c : cases) {
    // NormalizeUnit maps one UTF-16 unit to one unit. Controls other than tab, LF and CR become
    // spaces, as do lone surrogate halves and most private-use units. Full-width, circled and
    // parenthesised forms fold to ASCII, while kana, ideographs and corner brackets stay as they
    // are.
    EXPECT_EQ(static_cast<int>(NormalizeUnit(c.in)), static_cast<int>(c.out)) << std::hex << int(c.in);
  }
  std::u16string s = u"０３－「山田」　①";
  // Rewrites the buffer in place with its length unchanged, e.g. the full-width hyphen-minus
  // becomes '-' and the ideographic space becomes ' '.
  NormalizeChunkText(s.data(), s.size());
  EXPECT_EQ(s, u"03-「山田」 1");
}

TEST(PullWordsLoop, TextIsNormalisedAsItArrives) {
  Script s;
  s.steps = {{S_OK, CHUNK_NO_BREAK, CHUNK_TEXT, u"電話０３‐１２３４　「太郎」"}};
  const Outcome o = Pull(s);
  // Folding happens on each piece as GetText delivers it; the hyphen U+2010 and the full-width
  // digits fold, while the corner brackets stay.
  EXPECT_EQ(o.text, u"電話03-1234 「太郎」");
}

}  // namespace
}  // namespace pullwords
