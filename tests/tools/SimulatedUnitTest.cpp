#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/TcpClient.h"
#include "tests/support/Wait.h"
#include "tools/tiosim/SimulatedUnit.h"
#include "tools/tiosim/UnitProtocol.h"

TEST(UnitProtocol, AnswersTheControlProtocol) {
  tiosim::Options options;
  options.inputs = 12;
  options.gainXExtent = 8;
  options.paramCount = 10;
  options.master48 = true;
  tiosim::UnitProtocol unit(options);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"devinfo inputport", "OK devinfo inputport 12"},
      {"devinfo outputport", "OK devinfo outputport 8"},
      {"devinfo deviceid", "OK devinfo deviceid \"SIM-0001\""},
      {"devinfo devicename", "OK devinfo devicename \"tio-sim\""},
      {"devinfo category", "OK devinfo category Tio1608-D"},
      {"prmnum", "OK prmnum 10"},
      {"prminfo 1", "OK prminfo 1 \"IO:Current/InCh/HAGain\" 8 2 -6 66 0"},
      {"prminfo 9", "OK prminfo 9 \"IO:Current/Sim/Param9\" 1 1 0 100 0"},
      {"prminfo 10", "ERROR prminfo InvalidArgument"},
      {"get IO:Current/Dev/48VMasterOn 0 0", "OK get \"IO:Current/Dev/48VMasterOn\" 0 0 1"},
      {"set IO:Current/InCh/HAGain 3 1 30", "OK set IO:Current/InCh/HAGain 3 1 30"},
      {"set IO:Current/InCh/HAGain 8 0 30", "ERROR set InvalidArgument"},
      {"get IO:Current/InCh/HAGain 8 0", "ERROR get InvalidArgument"},
      {"set IO:Current/InCh/HPFOn 4 1 1", "ERROR set InvalidArgument"},
      {"scpmode valuetype raw", "OK scpmode valuetype raw"},
      {"hello", "ERROR hello UnknownCommand"},
  };
  for (const auto& [line, answer] : cases) {
    EXPECT_EQ(unit.Answer(line), std::vector<std::string>{answer}) << line;
  }
  EXPECT_EQ(unit.Channel(11).gain, 30);
  EXPECT_FALSE(unit.Channel(12).hpf);
}

TEST(SimulatedUnit, DropsAfterNLinesAndTakesANewConnection) {
  tiosim::Options options;
  options.address = testsupport::UniqueLoopbackAddress();
  options.port = 0;
  options.dropAfterLines = 2;
  tiosim::SimulatedUnit unit(options);
  ASSERT_TRUE(unit.Start()) << unit.LastError();

  platform::TcpClient client;
  client.SetHost(options.address);
  client.SetPort(unit.Port());
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.WriteLine("prmnum\r\n"));
  ASSERT_TRUE(client.WriteLine("devinfo inputport\r\n"));
  std::string line;
  ASSERT_EQ(client.ReadLn(line, 2000), platform::ReadStatus::Line);
  EXPECT_EQ(line, "OK prmnum 8");
  EXPECT_EQ(client.ReadLn(line, 2000), platform::ReadStatus::Closed);

  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.WriteLine("devinfo outputport\r\n"));
  ASSERT_EQ(client.ReadLn(line, 2000), platform::ReadStatus::Line);
  EXPECT_EQ(line, "OK devinfo outputport 8");
  EXPECT_EQ(unit.ConnectionCount(), 2);
  EXPECT_EQ(unit.ReceivedLines(),
            (std::vector<std::string>{"prmnum", "devinfo inputport", "devinfo outputport"}));
}
