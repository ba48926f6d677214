/*
 * Tests read_device_facts against a made-up machine under a temporary root. The fixture writes
 * files and symlinks at the paths a Linux system exposes under /etc, /sys, /proc and /run/udev,
 * and read_device_facts is given that root. The cases cover the machine id, OS release fields,
 * board names, the firmware table, the disk serial, network adapters with the default route, and
 * graphics adapter names. Core count and memory are still read from the real machine, so only
 * those two survive an empty root.
 */
#include "platform/device_facts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace vantor::test {
namespace device_facts_test {

namespace fs = std::filesystem;

// A made-up machine's files under a temporary root.
class DeviceFactsTree : public ::testing::Test {
 protected:
  void file(const std::string& path, const std::string& content) { write_file(root_ / path, content); }
  void link(const std::string& path, const std::string& target) {
    // The link's target is used as given, either an absolute path under the root or a relative
    // one.
    fs::create_directories((root_ / path).parent_path());
    fs::create_symlink(target, root_ / path);
  }
  // One interface of /sys/class/net; `device` gives it a device link and that driver.
  void interface(const std::string& name, const std::string& address, const std::string& type,
                 const std::string& operstate, const std::string& driver) {
    const std::string dir = "sys/class/net/" + name + "/";
    file(dir + "address", address + "\n");
    file(dir + "type", type + "\n");
    file(dir + "operstate", operstate + "\n");
    if (!driver.empty()) {
      // The empty uevent file makes the device folder exist, so the device link has a target.
      file("sys/devices/pci/" + name + "/uevent", "");
      link(dir + "device", (root_ / "sys/devices/pci" / name).string());
      // From the device folder, "../../.." is sys, so this link points to
      // sys/bus/pci/drivers/<driver>. That folder is never created, yet the driver name is
      // expected, so it can only come from the link itself.
      link("sys/devices/pci/" + name + "/driver", "../../../bus/pci/drivers/" + driver);
    }
  }

  TempDir root_;
};

TEST_F(DeviceFactsTree, ReadsTheMachinesFiles) {
  file("etc/machine-id", "3f2b9c1eaa414d3b9e2f5c6d7e8f9a0b\n");
  // The expected values come from NAME and VERSION, not PRETTY_NAME or VERSION_ID.
  file("etc/os-release",
       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
       "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n");
  file("sys/class/dmi/id/board_name", "PRIME B450M-A\n");
  file("sys/class/dmi/id/board_vendor", "ASUSTeK COMPUTER INC.\n");

  interface("enp3s0", "a4:5e:60:12:34:56", "1", "up", "r8169");
  interface("wlp2s0", "a4:5e:60:ab:cd:ef", "1", "dormant", "iwlwifi");
  file("sys/class/net/wlp2s0/phy80211/name", "phy0\n");
  // docker0 and lo get no driver, so they have no device link.
  interface("docker0", "02:42:ac:11:00:01", "1", "up", "");
  interface("lo", "00:00:00:00:00:00", "772", "unknown", "");
  // tun0 has an empty address and is expected to be left out of the adapters.
  interface("tun0", "", "65534", "unknown", "");
  // Two default routes (destination 00000000) exist. enp3s0's metric of 100 beats wlp2s0's 600,
  // and both adapters are still expected to be marked as having a gateway.
  file("proc/net/route",
       "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
       "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
       "enp3s0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
       "enp3s0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");

  // The disk of the folder: its partition, the whole disk and udev's record of it.
  struct stat st {};
  ASSERT_EQ(::stat(root_.path().c_str(), &st), 0);
  // The root folder's own device number, major:minor, is the key under sys/dev/block that leads to
  // its disk.
  const std::string number = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  file("sys/devices/pci/ata1/block/sda/dev", "8:0\n");
  file("sys/devices/pci/ata1/block/sda/sda2/partition", "2\n");
  // The link lands on a partition folder, marked by its "partition" file. The whole disk is its
  // parent, sda, whose "dev" of 8:0 names the udev record b8:0.
  link("sys/dev/block/" + number, (root_ / "sys/devices/pci/ata1/block/sda/sda2").string());
  // Only the ID_SERIAL_SHORT value is expected as the serial.
  file("run/udev/data/b8:0",
       "S:disk/by-id/ata-Samsung\nE:ID_SERIAL=Samsung_SSD_S4EWNX0R123456\n"
       "E:ID_SERIAL_SHORT=S4EWNX0R123456\n");

  const platform::DeviceFacts facts = platform::read_device_facts(root_.path());
  EXPECT_EQ(facts.machine_id, "3f2b9c1eaa414d3b9e2f5c6d7e8f9a0b");
  EXPECT_EQ(facts.os_name, "Debian GNU/Linux");
  EXPECT_EQ(facts.os_version, "12 (bookworm)");
  EXPECT_FALSE(facts.smbios);
  EXPECT_EQ(facts.board_name, "PRIME B450M-A");
  EXPECT_EQ(facts.board_vendor, "ASUSTeK COMPUTER INC.");
  EXPECT_EQ(facts.disk_serial, "S4EWNX0R123456");
  EXPECT_EQ(facts.default_route_adapter, "enp3s0");  // the lower metric

  // The adapters come back in name order here, not in the order they were written.
  ASSERT_EQ(facts.adapters.size(), 4u);  // tun0 has no hardware address
  const platform::NetAdapter& docker = facts.adapters[0];
  EXPECT_EQ(docker.name, "docker0");
  EXPECT_FALSE(docker.device_link);
  const platform::NetAdapter& wired = facts.adapters[1];
  // The MAC is read into bytes, and "up" comes from the operstate file.
  EXPECT_EQ(wired, (platform::NetAdapter{.name = "enp3s0",
                                         .driver = "r8169",
                                         .mac = {0xa4, 0x5e, 0x60, 0x12, 0x34, 0x56},
                                         .device_link = true,
                                         .ethernet = true,
                                         .wireless = false,
                                         .up = true,
                                         .gateway = true}));
  EXPECT_EQ(facts.adapters[2].name, "lo");
  EXPECT_FALSE(facts.adapters[2].ethernet);
  const platform::NetAdapter& wifi = facts.adapters[3];
  EXPECT_TRUE(wifi.wireless);
  // An operstate of "dormant" does not count as up.
  EXPECT_FALSE(wifi.up);
  EXPECT_TRUE(wifi.gateway);
  EXPECT_EQ(wifi.driver, "iwlwifi");

  // Processor and memory are this machine's.
  EXPECT_GT(facts.cores, 0u);
  EXPECT_GT(facts.memory_bytes, 0u);
}

// When the firmware table and an entry point with a version are both read, smbios holds the
// table's six bytes and that version, and the board files are skipped. Otherwise smbios is empty
// and board_name comes from its file.
TEST_F(DeviceFactsTree, TheFirmwareTableWithItsVersionReplacesTheBoardFiles) {
  file("sys/class/dmi/id/board_name", "Never read\n");
  file("sys/firmware/dmi/tables/DMI", std::string("\x7f\x04\x00\x00\x00\x00", 6));
  const struct {
    std::string entry_point;
    bool read;
    std::uint8_t major, minor;
  } cases[] = {
      {std::string("_SM3_\x1f\x18\x03\x02\x00", 10), true, 3, 2},
      {std::string("_SM_\x1f\x1f\x02\x08\x00", 9), true, 2, 8},
      {"_DMI_", false, 0, 0},
      {"_SM3_", false, 0, 0},
  };
  for (const auto& c : cases) {
    // All cases share one root, and each replaces only the entry point file.
    file("sys/firmware/dmi/tables/smbios_entry_point", c.entry_point);
    const platform::DeviceFacts facts = platform::read_device_facts(root_.path());
    ASSERT_EQ(facts.smbios.has_value(), c.read);
    if (c.read) {
      EXPECT_EQ(facts.smbios->bytes.size(), 6u);
      EXPECT_EQ(facts.smbios->major, c.major);
      EXPECT_EQ(facts.smbios->minor, c.minor);
      EXPECT_EQ(facts.board_name, "");
    } else {
      EXPECT_EQ(facts.board_name, "Never read");
    }
  }
}

TEST_F(DeviceFactsTree, AnEmptyRootGivesNothingButTheProcessorAndMemory) {
  const platform::DeviceFacts facts = platform::read_device_facts(root_.path());
  // With no files, every optional fact is empty and no adapter or graphics name is found.
  EXPECT_FALSE(facts.machine_id || facts.smbios || facts.disk_serial || facts.default_route_adapter);
  EXPECT_TRUE(facts.adapters.empty());
  EXPECT_TRUE(facts.gpu_names.empty());
  EXPECT_EQ(facts.os_name, "");
}

// Display controllers by udev's names, the one the screen started on first; other devices, a
// controller udev doesn't name and a name already given are left out.
TEST_F(DeviceFactsTree, GraphicsAdaptersAreTheNamedDisplayControllersBootOneFirst) {
  // Writes a PCI device's class, and optionally its boot_vga flag and udev record.
  const auto device = [&](const std::string& address, const std::string& device_class, const std::string& boot_vga,
                          const std::string& udev) {
    file("sys/bus/pci/devices/" + address + "/class", device_class + "\n");
    if (!boot_vga.empty()) file("sys/bus/pci/devices/" + address + "/boot_vga", boot_vga + "\n");
    if (!udev.empty()) file("run/udev/data/+pci:" + address, udev);
  };
  device("0000:00:02.0", "0x030000", "0",
         "E:ID_PCI_CLASS_FROM_DATABASE=Display controller\nE:ID_VENDOR_FROM_DATABASE=Intel Corporation\n"
         "E:ID_MODEL_FROM_DATABASE=UHD Graphics 620\n");
  device("0000:01:00.0", "0x030000", "1",
         "E:ID_VENDOR_FROM_DATABASE=NVIDIA Corporation\nE:ID_MODEL_FROM_DATABASE=TU117M [GeForce GTX 1650 Mobile]\n");
  device("0000:02:00.0", "0x030200", "",
         "E:ID_MODEL_FROM_DATABASE=UHD Graphics 620\n"
         "E:ID_VENDOR_FROM_DATABASE=Intel Corporation\n");                            // the same name again
  device("0000:03:00.0", "0x038000", "", "");                                         // unnamed
  device("0000:04:00.0", "0x020000", "", "E:ID_MODEL_FROM_DATABASE=RTL8111/8168\n");  // a network card
  device("0000:05:00.0", "0x030000", "", "E:ID_MODEL_FROM_DATABASE=Virtio GPU\n");    // no vendor name
  // The device with boot_vga 1 comes first. A repeated name, a device with no udev record and a
  // non-display class are dropped. A device with no vendor name gives its model alone.
  EXPECT_EQ(platform::read_device_facts(root_.path()).gpu_names,
            (std::vector<std::string>{"NVIDIA Corporation TU117M [GeForce GTX 1650 Mobile]",
                                      "Intel Corporation UHD Graphics 620", "Virtio GPU"}));
}

}  // namespace device_facts_test
}  // namespace vantor::test
