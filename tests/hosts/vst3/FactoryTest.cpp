/*
 * Checks the plug-in factory a host meets first: its shared reference count, the texts and
 * identifier of its one class, and the making of instances, refused and failed calls included.
 * Each test gets the factory itself and releases every reference it took, because they all share
 * one object and the first test expects exact counts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "core/errors/YException.h"
#include "tests/hosts/vst3/Vst3Fixture.h"

namespace {

namespace vst = lh::vst3;
using lh::test::Vst3Instance;

YAudioPlugin* ThrowingFactory(const YPluginCreationContext&) { throw YException(YString::Literal("boom")); }

TEST(Vst3Factory, EveryCallHandsOutTheSameFactoryWithOneMoreReference) {
    vst::IPluginFactory* first = vst::GetPluginFactoryInstance();
    vst::IPluginFactory* second = vst::GetPluginFactoryInstance();
    EXPECT_EQ(first, second);
    // Two calls made two references, so the releases return 1 and then 0; countClasses() between
    // them shows that the factory lives on with the remaining one.
    EXPECT_EQ(second->release(), 1u);
    EXPECT_EQ(first->countClasses(), 1);
    EXPECT_EQ(first->release(), 0u);
}

TEST(Vst3Factory, DescribesTheOneClassWithItsTextsAndIdentifier) {
    vst::IPluginFactory* factory = vst::GetPluginFactoryInstance();
    vst::IPluginFactory3* factory3 = nullptr;
    // This query adds a reference of its own, hence the two releases at the end.
    ASSERT_EQ(factory->queryInterface(vst::IPluginFactory3::kIid.bytes, reinterpret_cast<void**>(&factory3)),
              vst::kResultOk);
    vst::PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), vst::kResultOk);
    EXPECT_STREQ(info.vendor, "Veltrane");
    EXPECT_EQ(info.flags, 16);
    vst::PClassInfo2 c{};
    ASSERT_EQ(factory3->getClassInfo2(0, &c), vst::kResultOk);
    const uint8_t id[16] = {'n', 'l', 'e', 'V', 0x70, 0x61, 0x6F, 0x72, 'L', 'n', 'H', 'l', 'L', 'n', 'H', 'l'};
    // Hosts store this identifier in projects to find the plug-in again, so changing a byte would
    // cut saved projects off from it.
    EXPECT_EQ(std::memcmp(c.cid, id, 16), 0);
    EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(c.category, "Audio Module Class");
    EXPECT_STREQ(c.name, "Lanternhall");
    EXPECT_EQ(c.classFlags, 0u);
    EXPECT_STREQ(c.subCategories, "Fx|Reverb");
    EXPECT_STREQ(c.vendor, "");
    EXPECT_STREQ(c.version, "2.9");
    EXPECT_STREQ(c.sdkVersion, "VST 3.6.5");
    vst::PClassInfoW w{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &w), vst::kResultOk);
    EXPECT_EQ(std::u16string(w.name), u"Lanternhall");
    EXPECT_EQ(std::u16string(w.sdkVersion), u"VST 3.6.5");
    EXPECT_NE(factory3->getClassInfo2(1, &c), vst::kResultOk);
    factory3->release();
    factory->release();
}

TEST_F(Vst3Instance, TheFactoryMakesInstancesOnlyOfItsClassAndOnlyWithKnownFaces) {
    vst::IPluginFactory* factory = vst::GetPluginFactoryInstance();
    void* object = reinterpret_cast<void*>(1);
    char wrong[16] = {};
    EXPECT_EQ(factory->createInstance(wrong, vst::IComponent::kIid.bytes, &object), vst::kNoInterface);
    EXPECT_EQ(object, nullptr);
    // The class is right here and only the face is wrong: IPlugFrame is implemented by hosts, not
    // by plug-ins.
    EXPECT_EQ(factory->createInstance(vst::kClassId, vst::IPlugFrame::kIid.bytes, &object), vst::kNoInterface);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(factory->createInstance(vst::kClassId, vst::IComponent::kIid.bytes, &object), vst::kResultOk);
    auto* component = static_cast<vst::IComponent*>(object);
    EXPECT_EQ(component->initialize(&application), vst::kResultOk);
    component->terminate();
    // A result of 0 means createInstance handed over exactly one reference and nothing else still
    // holds the object.
    EXPECT_EQ(component->release(), 0u);
    factory->release();
}

TEST_F(Vst3Instance, AFailedConstructionLeavesTheFactoryUsable) {
    vst::IPluginFactory* factory = vst::GetPluginFactoryInstance();
    lh::hosts::SetProductFactory(&ThrowingFactory);
    void* object = nullptr;
    EXPECT_NE(factory->createInstance(vst::kClassId, vst::IComponent::kIid.bytes, &object), vst::kResultOk);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(lh::test::WarningBoxes().size(), 1u);
    // The setting outlives this test, so nullptr has to bring the usual plug-in back for the
    // creation below and for later tests.
    lh::hosts::SetProductFactory(nullptr);
    ASSERT_EQ(factory->createInstance(vst::kClassId, vst::IAudioProcessor::kIid.bytes, &object), vst::kResultOk);
    static_cast<vst::IAudioProcessor*>(object)->release();
    factory->release();
}

}  // namespace
