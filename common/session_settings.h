// The session record: every value a session keeps in the store.
// Member names are the stored value names. The field table in session_fields.h drives
// loading, writing and defaults; nothing else lists the values again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivra {

inline constexpr size_t kSessionStringMax = 255;  // characters, terminator not counted
inline constexpr size_t kTermIdMax = 31;

struct SessionSettings {
  std::u16string name;  // the key's last component; not stored as a value

  uint32_t CommType = 0;
  std::u16string CommDevName;
  std::u16string AreaCode;
  std::u16string Phone;
  uint32_t Country = 0;
  uint32_t ForceLong = 0;
  uint32_t ForceLocal = 0;
  std::vector<uint8_t> LineConfig;
  uint32_t LineConfigSz = 0;
  std::u16string HostAddress;
  std::u16string TermID;
  uint32_t SendNUL = 0;
  uint32_t Wireless = 0;
  uint32_t PrivateNetwork = 0;
  std::u16string ScriptName;
  std::u16string CommandKeyName;
  uint32_t FontSize = 0;
  std::u16string Enquiry;
  uint32_t ColorBack = 0;
  uint32_t ColorBlink = 0;
  uint32_t ColorHigh = 0;
  uint32_t ColorLow = 0;
  uint32_t ColorUnderline = 0;
  uint32_t ColorStatus = 0;
  uint32_t ColorHighInverse = 0;
  uint32_t ColorHighInverseText = 0;
  uint32_t ColorLowInverse = 0;
  uint32_t ColorLowInverseText = 0;
  uint32_t ColorRemap = 0;
  uint32_t EmulationType = 0;
  uint32_t ProtectModeAttr = 0;
  uint32_t BlockTerm = 0;
  uint32_t LineTerm = 0;
  uint32_t AutoScroll = 0;
  uint32_t Columns = 0;
  uint32_t UserFeatures = 0;
  uint32_t BaudRate = 0;
  uint32_t DataBits = 0;
  uint32_t Parity = 0;
  uint32_t StopBits = 0;
  uint32_t FlowControl = 0;
  uint32_t RawInfrared = 0;
  uint32_t TransferCharDelay = 0;
  uint32_t TransferLineDelay = 0;
  uint32_t TransferPaceFlag = 0;
  uint32_t TransferPaceChar = 0;
  uint32_t KermitRcvSize = 0;
  uint32_t KermitSendSize = 0;
  uint32_t KermitFeatures = 0;
  uint32_t ScrollbackLimit = 0;
  std::u16string ViewerName;
  uint32_t PrintFontSize = 0;
  std::u16string PrintFontName;
  uint32_t PrintPassThru = 0;
  std::u16string PrintDevName;
  uint32_t PrintBaudRate = 0;
  uint32_t PrintDataBits = 0;
  uint32_t PrintParity = 0;
  uint32_t PrintStopBits = 0;
  uint32_t PrintFlowControl = 0;
  uint32_t PrintRawInfrared = 0;
};

// UserFeatures bits.
enum UserFeature : uint32_t {
  kFeatureAutoWrap = 1u << 0,
  kFeatureScroll = 1u << 1,
  kFeatureAckMode = 1u << 2,
  kFeatureAutoLf = 1u << 3,
  kFeatureStripBit8 = 1u << 4,
  kFeatureWyse60Attr = 1u << 5,
  kFeatureCrToCrLf = 1u << 6,
  kFeatureHazeltineEsc = 1u << 7,
  kFeatureLocalEcho = 1u << 8,
};

// ColorRemap bits.
inline constexpr uint32_t kRemapBlink = 1u << 0;
inline constexpr uint32_t kRemapUnderline = 1u << 1;

// AutoScroll bits.
inline constexpr uint32_t kAutoScrollVertical = 1u << 0;
inline constexpr uint32_t kAutoScrollHorizontal = 1u << 1;

}  // namespace kivra
