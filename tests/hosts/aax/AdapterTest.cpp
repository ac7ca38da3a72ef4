/*
 * Drives the AAX adapter through the calls a host makes and checks the answers: parameter
 * identifiers, names, texts, values, bypass, state chunks, notifications and private data. The
 * fixture builds an adapter around the naming plug-in, so a test can look at both ends: the host
 * fakes (controller, parameter manager, packets) on one side and Plugin() on the other. A
 * parameter value set by the host waits for the next rendered block, which is why tests call
 * Settle() between setting and reading; the bypass is read back without one. An ASSERT guards
 * results that later lines depend on.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hosts/common/YHostRoad.h"
#include "hosts/common/YHostText.h"
#include "plugin/core/YAudioPlugin.h"
#include "tests/hosts/aax/TestHost.h"
#include "tests/hosts/common/HostRateCases.h"
#include "tests/hosts/common/NamingPlugin.h"

namespace {

using namespace lh::test;
using Adapter = YAudioPluginAAXAdapter;

// Each character is cast to char, so the result is faithful only for texts that fit in one; the
// ASCII names compared here do.
std::string Narrow(const YString& text) {
    std::string out;
    for (int32_t i = 0; i < text.Length(); ++i) {
        out += char(text.CharAt(i));
    }
    return out;
}

// The stand-in's parameters: 0 output gain, 1 mix, 2 a name longer than 32.
constexpr int32_t kGain = 0;
// These numbers are also the host's identifiers, written in decimal: kMix is "1" in host calls,
// while BeginEdit and GetParameter take the index itself.
constexpr int32_t kMix = 1;
constexpr int32_t kLongName = 2;

// Around the stand-in that also counts the track news it is told.
struct AaxAdapter : AaxInstance {
    // AaxInstance leaves making the adapter to the test, as the rate test below does; here each
    // test starts with one already made around the naming plug-in.
    void SetUp() override {
        AaxInstance::SetUp();
        Make(&MakeNamingPlugin);
    }
    // The start value lies outside the normalized range 0 to 1, so a call that writes nothing
    // shows up as -1 in the caller's comparison.
    double Value(const char* id) {
        double v = -1.0;
        EXPECT_EQ(adapter->GetParameterNormalizedValue(id, &v), aax::kSuccess) << id;
        return v;
    }
    // Host changes land at the next block.
    void Settle() {
        // Input and output share the same silent buffers, as only the passing of a block matters.
        // The context still points at these locals after the return, so a test that renders by
        // itself afterwards must set its own channels first.
        float left[16] = {}, right[16] = {};
        float* channels[2] = {left, right};
        context.inputs = channels;
        context.outputs = channels;
        Render(16);
    }
};

// The host's rate at EffectInit is taken only when the plug-in can run at
// it; otherwise the adapter's starting rate stays.
TEST_F(AaxInstance, EffectInitTakesOnlyARateThePluginRunsAt) {
    // The rate has to be in the controller before Make, because EffectInit asks for it there and
    // the result is fixed by the time the test looks.
    for (const HostRateCase& c : kHostRateCases) {
        controller.rate = c.rate;
        Make();
        EXPECT_EQ(Plugin().GetSampleRate(), c.taken ? c.rate : Adapter::kDefaultSampleRate) << c.rate;
        // Each rate needs an EffectInit of its own, so the adapter is deleted before the next
        // Make, and the pointer is cleared so that it never dangles between passes.
        delete adapter;
        adapter = nullptr;
    }
    // At or below 100 Hz is refused alike.
    controller.rate = 100.0;
    Make();
    EXPECT_EQ(Plugin().GetSampleRate(), Adapter::kDefaultSampleRate);
}

TEST_F(AaxAdapter, EffectInitListsBypassThenEveryParameterWithItsDefault) {
    // There is one entry more than the plug-in has host parameters, for the bypass in front.
    // Parameter i therefore stands at place 1 + i: kMix is 1, so order[2] must be "1".
    ASSERT_EQ(parameters.order.size(), size_t(1 + Plugin().GetHostParameterCount()));
    EXPECT_EQ(parameters.order[0], Adapter::kBypassId);
    const TestParameter& bypass = parameters.list.at(Adapter::kBypassId);
    EXPECT_EQ(bypass.name, "Master Bypass");
    EXPECT_TRUE(bypass.definition.isBool);
    EXPECT_EQ(bypass.definition.steps, 2);
    // These texts belong to the parameter's definition. When asked for the text of a value the
    // adapter answers with others, such as "Bypassed" and "Off".
    EXPECT_EQ(std::string(bypass.definition.falseText) + "/" + bypass.definition.trueText, "bypass/on");
    EXPECT_EQ(packets.registered.at(Adapter::kBypassId), kFieldBypassPort);
    EXPECT_EQ(parameters.order[1 + kMix], "1");
    for (int32_t i = 0; i < Plugin().GetHostParameterCount(); ++i) {
        const TestParameter& p = parameters.list.at(std::to_string(i));
        EXPECT_DOUBLE_EQ(p.definition.defaultValue, Plugin().GetParameter(i).item->GetDefaultNormalized());
        EXPECT_EQ(p.definition.taper, aax::Taper::kLinear);
        EXPECT_EQ(p.definition.decimals, 3);
    }
    // Only the latest report counts; the controller may have been told other latencies before it.
    EXPECT_EQ(controller.latencies.back(), Plugin().GetTotalLatency());
    EXPECT_EQ(adapter->GetHostInputChannels(), 2);
}

TEST_F(AaxAdapter, ANameIsShortenedAlikeAtEffectInitAndWhenAsked) {
    YString name;
    ASSERT_EQ(adapter->GetParameterName("2", name), aax::kSuccess);
    // The expected text comes from the same shortening function with the same limit of 32. The
    // test thus shows that both paths agree, and does not pin how a text is shortened.
    const std::string expected = Narrow(lh::hosts::ShortenText(Plugin().GetParameterName(kLongName, false), 32));
    EXPECT_EQ(Narrow(name), expected);
    EXPECT_LE(expected.size(), 32u);
    EXPECT_EQ(parameters.list.at("2").name, expected);
    ASSERT_EQ(adapter->GetParameterNameOfLength("2", name, 8), aax::kSuccess);
    EXPECT_LE(name.Length(), 8);
}

TEST_F(AaxAdapter, TheMasterBypassHasNamesAndTextsForEachLength) {
    // Each length gets the longest form that fits. "MstByp" has 6 characters and serves 6 and 7,
    // "Mast Byp" has 8 and serves 8 to 12, and the full 13 characters appear from 13 on. The
    // lengths sit on both sides of each step.
    const std::pair<int32_t, const char*> names[] = {{4, "MByp"},          {6, "MstByp"},    {7, "MstByp"},
                                                     {8, "Mast Byp"},      {12, "Mast Byp"}, {13, "Master Bypass"},
                                                     {31, "Master Bypass"}};
    for (const auto& [length, text] : names) {
        YString name;
        ASSERT_EQ(adapter->GetParameterNameOfLength(Adapter::kBypassId, name, length), aax::kSuccess);
        EXPECT_EQ(Narrow(name), text) << length;
    }
    struct Case {
        double value;
        int32_t length;
        const char* text;
    };
    // "Bypassed" needs 8 characters, so at 7 the short "Byp" takes its place. The value 0.3
    // already reads as bypassed, so the text does not switch at one half.
    const Case texts[] = {{1.0, 8, "Bypassed"}, {1.0, 7, "Byp"}, {0.0, 8, "Off"}, {0.3, 20, "Bypassed"}};
    for (const Case& c : texts) {
        YString text;
        ASSERT_EQ(adapter->GetParameterStringFromValue(Adapter::kBypassId, c.value, text, c.length), aax::kSuccess);
        EXPECT_EQ(Narrow(text), c.text) << c.value << " " << c.length;
    }
}

TEST_F(AaxAdapter, IdentifiersThatNameNoParameterAreRefusedAndChangeNothing) {
    const double before = Value("0");
    // Only the plain decimal index of an existing parameter is an identifier. Signs, a leading
    // blank, a trailing letter and an empty text are refused, "3" is one past the last index, and
    // "12345678901" does not fit in 32 bits. The last entry shows that the bypass identifier is
    // not matched loosely.
    for (const char* id : {"", "x", "1x", "-1", "+1", "3", "99", "12345678901", " 1", "masterbypassid"}) {
        double value = 0.0;
        YString text;
        EXPECT_EQ(adapter->GetParameterNormalizedValue(id, &value), aax::kErrorInvalidParameterId) << id;
        EXPECT_EQ(adapter->GetParameterDefaultNormalizedValue(id, &value), aax::kErrorInvalidParameterId) << id;
        EXPECT_EQ(adapter->GetParameterName(id, text), aax::kErrorInvalidParameterId) << id;
        EXPECT_EQ(adapter->GetParameterStringFromValue(id, 0.5, text, 16), aax::kErrorInvalidParameterId) << id;
        EXPECT_EQ(adapter->SetParameterNormalizedValue(id, 0.9), aax::kErrorInvalidParameterId) << id;
        EXPECT_EQ(adapter->SetParameterNormalizedRelative(id, 0.1), aax::kErrorInvalidParameterId) << id;
        EXPECT_EQ(adapter->UpdateParameterNormalizedValue(id, 0.9, 0), aax::kErrorInvalidParameterId) << id;
    }
    // A change that had been queued by mistake would show only after a block, so one is rendered
    // before the comparison.
    Settle();
    EXPECT_DOUBLE_EQ(Value("0"), before);
}

TEST_F(AaxAdapter, ValuesDefaultsAndChangesReachTheItems) {
    ASSERT_EQ(adapter->SetParameterNormalizedValue("1", 0.25), aax::kSuccess);
    Settle();
    // The value is read from the adapter and from the parameter manager, as a host change has to
    // arrive in both.
    EXPECT_NEAR(Value("1"), 0.25, 1e-9);
    EXPECT_NEAR(parameters.list.at("1").value, 0.25, 1e-9);
    // The default stays the item's, whatever the current value.
    double defaultValue = -1.0;
    ASSERT_EQ(adapter->GetParameterDefaultNormalizedValue("1", &defaultValue), aax::kSuccess);
    EXPECT_DOUBLE_EQ(defaultValue, Plugin().GetParameter(kMix).item->GetDefaultNormalized());
    ASSERT_EQ(adapter->GetParameterDefaultNormalizedValue(Adapter::kBypassId, &defaultValue), aax::kSuccess);
    EXPECT_EQ(defaultValue, 0.0);

    // Relative changes are clamped to the range.
    ASSERT_EQ(adapter->SetParameterNormalizedValue("1", 0.9), aax::kSuccess);
    Settle();
    // From 0.9 the sum would be 1.15 and ends at 1.0; from there 1.0 - 3.0 would be -2.0 and ends
    // at 0.0. Each step settles first, so that the next one starts from a known value.
    ASSERT_EQ(adapter->SetParameterNormalizedRelative("1", 0.25), aax::kSuccess);
    Settle();
    EXPECT_DOUBLE_EQ(Value("1"), 1.0);
    EXPECT_DOUBLE_EQ(parameters.list.at("1").value, 1.0);
    ASSERT_EQ(adapter->SetParameterNormalizedRelative("1", -3.0), aax::kSuccess);
    Settle();
    EXPECT_DOUBLE_EQ(Value("1"), 0.0);

    // A value out of range is clamped on this path too, and answered with success: 1.5 becomes
    // 1.0.
    ASSERT_EQ(adapter->UpdateParameterNormalizedValue("0", 1.5, 0), aax::kSuccess);
    Settle();
    EXPECT_DOUBLE_EQ(Value("0"), 1.0);

    YString text;
    ASSERT_EQ(adapter->GetParameterStringFromValue("0", 0.5, text, 3), aax::kSuccess);
    EXPECT_LE(text.Length(), 3);
}

TEST_F(AaxAdapter, ABypassChangeReachesThePluginAndAnEchoIsNotTakenBack) {
    // No block is rendered in this test: the plug-in's bypass must have changed when the call
    // returns.
    ASSERT_EQ(adapter->SetParameterNormalizedValue(Adapter::kBypassId, 1.0), aax::kSuccess);
    EXPECT_TRUE(Plugin().IsBypassed());
    ASSERT_EQ(adapter->UpdateParameterNormalizedValue(Adapter::kBypassId, 0.2, 0), aax::kSuccess);
    EXPECT_FALSE(Plugin().IsBypassed());
    // The plug-in sends its own bypass: the host's update of it is its echo.
    Plugin().SetBypass(1);
    // The plug-in has set its own state already, so sending must bring the 1.0 to the parameter
    // manager and leave the plug-in as it is.
    adapter->SendBypassAutomation(1.0);
    EXPECT_EQ(parameters.list.at(Adapter::kBypassId).value, 1.0);
    EXPECT_TRUE(Plugin().IsBypassed());
    // Between these two calls the host's update still gets success as its answer, but the 0.0 must
    // not switch the bypass off again.
    Plugin().BeginNoEcho();
    EXPECT_EQ(adapter->UpdateParameterNormalizedValue(Adapter::kBypassId, 0.0, 0), aax::kSuccess);
    Plugin().EndNoEcho();
    EXPECT_TRUE(Plugin().IsBypassed());
}

TEST_F(AaxAdapter, EditsFromThePluginGoToTheParameterManager) {
    // The index 1 must arrive as the identifier "1", and the value must lie between touch and
    // release, so that the host sees one complete gesture. No block is needed, as the edit goes
    // straight to the manager.
    adapter->BeginEdit(kMix);
    adapter->PerformEdit(kMix, 0.5);
    adapter->EndEdit(kMix);
    const std::vector<std::string> expected = {"touch 1", "set 1", "release 1"};
    EXPECT_EQ(parameters.calls, expected);
    EXPECT_EQ(parameters.list.at("1").value, 0.5);
}

TEST_F(AaxAdapter, ChunkIdentifiersByIndex) {
    int32_t count = 0;
    ASSERT_EQ(adapter->GetNumberOfChunks(&count), aax::kSuccess);
    EXPECT_EQ(count, 2);
    struct Case {
        int32_t index;
        aax::Result result;
        aax::TypeId id;
    };
    const Case cases[] = {{0, aax::kSuccess, Adapter::kParameterChunkId},
                          {1, aax::kSuccess, Adapter::kOwnChunkId},
                          {2, aax::kErrorInvalidChunkIndex, 0},
                          {-1, aax::kErrorInvalidChunkIndex, 0}};
    for (const Case& c : cases) {
        // The variable starts with something other than zero, so the 0 expected for a bad index
        // proves that the adapter wrote it.
        aax::TypeId id = 0x7F7F7F7F;
        EXPECT_EQ(adapter->GetChunkIDFromIndex(c.index, &id), c.result) << c.index;
        EXPECT_EQ(id, c.id) << c.index;
    }
    // The number is written out so that a changed constant fails here: chunks are asked for and
    // handed back under this identifier.
    EXPECT_EQ(Adapter::kOwnChunkId, 0x516C666Eu);
}

TEST_F(AaxAdapter, AChunkHandsOverTheMeasuredBytesAndRestoresTheState) {
    ASSERT_EQ(adapter->SetParameterNormalizedValue("1", 0.3), aax::kSuccess);
    Settle();
    uint32_t size = 0;
    // Measuring also fixes the content: GetChunk must later hand over the state as it is now, with
    // 0.3, although the value is 0.8 by then.
    ASSERT_EQ(adapter->GetChunkSize(Adapter::kOwnChunkId, &size), aax::kSuccess);
    ASSERT_GT(size, 0u);
    // The bytes measured are the bytes handed over, even when the state
    // changed in between.
    YMemoryStream expected;
    lh::hosts::SaveHostChunk(Plugin(), expected);
    ASSERT_EQ(adapter->SetParameterNormalizedValue("1", 0.8), aax::kSuccess);
    Settle();
    // The 16 spare bytes hold a filler that shows any write past the measured size. The record's
    // size goes in as the room available and comes back as the bytes used.
    std::vector<uint8_t> bytes(size + 16, 0xEE);
    aax::PlugInChunk chunk{Adapter::kOwnChunkId, int32_t(bytes.size()), bytes.data()};
    ASSERT_EQ(adapter->GetChunk(Adapter::kOwnChunkId, &chunk), aax::kSuccess);
    ASSERT_EQ(uint32_t(chunk.size), size);
    EXPECT_EQ(std::memcmp(bytes.data(), expected.GetData(), size), 0);
    EXPECT_EQ(bytes[size], 0xEE);

    // The size returned by GetChunk is used here, not the buffer's, so the filler is not taken for
    // state. The value must go from 0.8 back to 0.3.
    aax::PlugInChunk back{Adapter::kOwnChunkId, chunk.size, bytes.data()};
    ASSERT_EQ(adapter->SetChunk(Adapter::kOwnChunkId, &back), aax::kSuccess);
    Settle();
    EXPECT_NEAR(Value("1"), 0.3, 1e-6);
}

TEST_F(AaxAdapter, ChunksTheRecordCannotHoldOrTheLoaderRefusesFail) {
    uint32_t size = 0;
    ASSERT_EQ(adapter->GetChunkSize(Adapter::kOwnChunkId, &size), aax::kSuccess);
    std::vector<uint8_t> small(size, 0xEE);
    // The record claims one byte less than needed. The last byte lies outside that claim, so it
    // must still hold the filler after the refusal.
    aax::PlugInChunk tooSmall{Adapter::kOwnChunkId, int32_t(size) - 1, small.data()};
    EXPECT_EQ(adapter->GetChunk(Adapter::kOwnChunkId, &tooSmall), aax::kErrorIncorrectChunkSize);
    EXPECT_EQ(small[size - 1], 0xEE);

    // The value 0.6 is a witness: after all the refused chunks below it must still be there.
    ASSERT_EQ(adapter->SetParameterNormalizedValue("1", 0.6), aax::kSuccess);
    Settle();
    uint8_t junk[64] = {1, 2, 3, 4, 5};
    // A negative size, no data at all and junk the loader cannot read share one error code.
    const int32_t sizes[] = {-1, 0, 5, int32_t(sizeof(junk))};
    for (int32_t s : sizes) {
        aax::PlugInChunk bad{Adapter::kOwnChunkId, s, junk};
        EXPECT_EQ(adapter->SetChunk(Adapter::kOwnChunkId, &bad), aax::kErrorIncorrectChunkSize) << s;
    }
    // Beyond the cap nothing is read: the data pointer is never touched.
    static_assert(lh::hosts::kMaxChunkBytes < INT32_MAX);
    // The assertion above keeps the cast honest: the cap plus one still fits in 32 bits. If it
    // wrapped to a negative size, the refusal would say nothing about the cap.
    aax::PlugInChunk huge{Adapter::kOwnChunkId, int32_t(lh::hosts::kMaxChunkBytes + 1), nullptr};
    EXPECT_EQ(adapter->SetChunk(Adapter::kOwnChunkId, &huge), aax::kErrorIncorrectChunkSize);
    EXPECT_EQ(adapter->SetChunk(Adapter::kOwnChunkId, nullptr), aax::kErrorNullObject);
    Settle();
    EXPECT_NEAR(Value("1"), 0.6, 1e-6);
}

TEST_F(AaxAdapter, NotificationsSetOfflineAndHostTexts) {
    // This is a reference, so each check below reads the count as it stands at that moment.
    const int& told = static_cast<NamingPlugin&>(Plugin()).trackInfoChanges;
    TestText track("Vocals");
    adapter->NotificationReceived(aax::kNotificationTrackName, &track, 0);
    EXPECT_EQ(Narrow(adapter->GetTrackName()), "Vocals");
    EXPECT_EQ(told, 1);
    // A name that differs only in case counts as the same: the first spelling stays and the
    // plug-in is told nothing.
    TestText other("VOCALS");
    adapter->NotificationReceived(aax::kNotificationTrackName, &other, 0);
    EXPECT_EQ(Narrow(adapter->GetTrackName()), "Vocals");
    EXPECT_EQ(told, 1);
    TestText renamed("Drums");
    adapter->NotificationReceived(aax::kNotificationTrackName, &renamed, 0);
    EXPECT_EQ(Narrow(adapter->GetTrackName()), "Drums");
    // The host text is stored apart from the track name, yet the plug-in is told of it in the same
    // way: the third count, after "Vocals" and "Drums".
    adapter->NotificationReceived(aax::kNotificationHostText, &track, 0);
    EXPECT_EQ(Narrow(adapter->GetHostText()), "Vocals");
    EXPECT_EQ(Narrow(adapter->GetTrackName()), "Drums");
    EXPECT_EQ(told, 3);

    // The interface's tick switches the plug-in over.
    adapter->NotificationReceived(aax::kNotificationOfflineOn, nullptr, 0);
    adapter->OnTimer();
    EXPECT_TRUE(Plugin().IsOffline());
    adapter->NotificationReceived(aax::kNotificationOfflineOff, nullptr, 0);
    adapter->OnTimer();
    EXPECT_FALSE(Plugin().IsOffline());
}

TEST_F(AaxAdapter, PrivateDataPointsAtTheAdapterAndOtherFieldsAreLeftAlone) {
    EXPECT_EQ(privateData[0], adapter);
    uint8_t other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // Fields other than the private data get success as an answer but are not cleared, so the
    // filler stays.
    EXPECT_EQ(adapter->ResetFieldData(kFieldBypassPort, other, sizeof(other)), aax::kSuccess);
    EXPECT_EQ(other[0], 9);
}

}  // namespace
