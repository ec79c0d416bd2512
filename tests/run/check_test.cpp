// The device check against the simulated loader: refusals, capabilities, status lines.
#include <gtest/gtest.h>

#include "support/sim_rig.h"

namespace tarnock::test {
namespace {

// Runs COMM_DO_CheckVersions of a TForm1 against a simulated device and pins its result code, the
// caption it leaves and what it learns about the loader. The table-driven test gives the device
// one set of versions and feature bytes and the form one set of required values, then compares all
// outputs at once. The separate tests below cover replies that stay away or end early. In each
// test the port has to be opened with COMM_Init before the check runs.
struct CheckCase {
  const char* name;
  uint32_t loader, product, variant, software;
  uint8_t feature1, feature2;
  // Requirements are text while the device reports numbers, so a row can also pin how leading
  // zeros are treated.
  const char* requireFlash;
  const char* requireProduct;
  const char* requireVariant;
  const char* requireSoftware;
  uint16_t result;
  const char* status;  // the status line the check leaves
  uint8_t caps;
  bool storEnabled, storBigBlock;
};

class CheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTest, ComparesAndLearns) {
  const CheckCase& c = GetParam();
  devsim::DeviceConfig config;
  config.loaderVersion = c.loader;
  config.product = c.product;
  config.variant = c.variant;
  config.software = c.software;
  config.feature1 = c.feature1;
  config.feature2 = c.feature2;
  SimRig rig(config);
  TForm1& form = rig.form;
  form.FlashData.Require_Flash = c.requireFlash;
  form.FlashData.Require_Product = c.requireProduct;
  form.FlashData.Require_Variant = c.requireVariant;
  form.FlashData.Require_Software = c.requireSoftware;
  // What an earlier run on another device learnt must not survive.
  form.LoaderCaps = 3;
  form.StorEnabled = form.StorBigBlock = true;
  ASSERT_EQ(form.COMM_Init(115200), 0);

  EXPECT_EQ(form.COMM_DO_CheckVersions(), c.result);
  EXPECT_EQ(form.lFlash_Status->Caption(), c.status);
  EXPECT_EQ(form.LoaderCaps, c.caps);
  EXPECT_EQ(form.StorEnabled, c.storEnabled);
  EXPECT_EQ(form.StorBigBlock, c.storBigBlock);
  // The feature query goes out only to a loader of version 3 that was not refused with 205. Loader
  // 2 or a refused loader 4 gives one frame; loader 3 with the wrong product gives two, as the
  // product is judged after the features.
  const size_t queries = c.loader == 3 && c.result != 205 ? 2 : 1;
  EXPECT_EQ(rig.device.Frames().size(), queries);
}

constexpr const char* kDone = "Software check: Done";
// A refusal leaves the caption of the last query made: 206 on loader 3 shows Get Features, while
// 207 on loader 2 shows Get Version.
constexpr const char* kGetVersion = "Software check: Get Version";
constexpr const char* kGetFeatures = "Software check: Get Features";

// Product and variant must be equal, but software is a minimum: against a required 12, 11 gives
// 208 and 13 passes. Loader 4 is refused even where 3 is required. Row Loader2 sets feature bytes
// that must have no effect, since that loader is not asked for them.
INSTANTIATE_TEST_SUITE_P(
    Devices, CheckTest,
    ::testing::Values(
        CheckCase{"Loader1", 1, 17, 1, 12, 0, 0, "1", "17", "1", "12", 0, kDone, 0, false, false},
        CheckCase{"Loader2", 2, 17, 1, 12, 1, 3, "2", "17", "1", "12", 0, kDone, 1, false, false},
        CheckCase{"Loader3AllFeatures", 3, 17, 1, 12, 1, 3, "3", "17", "1", "12", 0, kDone, 3, true,
                  true},
        CheckCase{"Loader3BigBlockOnly", 3, 17, 1, 12, 0, 2, "3", "17", "1", "12", 0, kDone, 1,
                  false, true},
        CheckCase{"LoaderBelowRequired", 1, 17, 1, 12, 0, 0, "2", "17", "1", "12", 205, kGetVersion,
                  0, false, false},
        CheckCase{"LoaderAbove3", 4, 17, 1, 12, 0, 0, "3", "17", "1", "12", 205, kGetVersion, 0,
                  false, false},
        CheckCase{"ProductDiffers", 3, 18, 1, 12, 1, 1, "3", "17", "1", "12", 206, kGetFeatures, 3,
                  true, false},
        CheckCase{"ProductComparedAsNumber", 2, 17, 1, 12, 0, 0, "2", "0017", "01", "012", 0, kDone,
                  1, false, false},
        CheckCase{"VariantDiffers", 2, 17, 2, 12, 0, 0, "2", "17", "1", "12", 207, kGetVersion, 1,
                  false, false},
        CheckCase{"SoftwareOlder", 2, 17, 1, 11, 0, 0, "2", "17", "1", "12", 208, kGetVersion, 1,
                  false, false},
        CheckCase{"SoftwareNewer", 2, 17, 1, 13, 0, 0, "2", "17", "1", "12", 0, kDone, 1, false,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Check, VersionQueryWithoutAnswerGives209AfterDone) {
  devsim::DeviceConfig config;
  // No reply comes at all, not even to the version query.
  config.silentAfterReplies = 0;
  SimRig rig(config);
  ASSERT_EQ(rig.form.COMM_Init(115200), 0);
  EXPECT_EQ(rig.form.COMM_DO_CheckVersions(), 209);
  // The caption reads Done although the result is 209, so the caption alone does not tell a pass.
  EXPECT_EQ(rig.form.lFlash_Status->Caption(), kDone);
}

TEST(Check, FeatureQueryWithoutAnswerGives210) {
  devsim::DeviceConfig config;
  // The version query is answered and the feature query is not.
  config.silentAfterReplies = 1;
  SimRig rig(config);
  rig.form.FlashData.Require_Flash = "3";
  ASSERT_EQ(rig.form.COMM_Init(115200), 0);
  EXPECT_EQ(rig.form.COMM_DO_CheckVersions(), 210);
  EXPECT_EQ(rig.form.lFlash_Status->Caption(), kGetFeatures);
  // The capability learnt from the version reply stays when the feature query fails.
  EXPECT_EQ(rig.form.LoaderCaps, 1);
}

// A first feature byte of value 03 ends the reply at the end marker when the bytes arrive
// one by one: the second byte is never seen, and the check must not read past the reply.
TEST(Check, FeatureReplyEndingBeforeItsSecondByteGives210) {
  devsim::DeviceConfig config;
  config.feature1 = 0x03;
  config.splitPieces = 5;
  SimRig rig(config);
  rig.form.FlashData.Require_Flash = "3";
  ASSERT_EQ(rig.form.COMM_Init(115200), 0);
  EXPECT_EQ(rig.form.COMM_DO_CheckVersions(), 210);
  // The first byte alone, though not zero, must not turn this on.
  EXPECT_EQ(rig.form.StorEnabled, false);
}

}  // namespace
}  // namespace tarnock::test
