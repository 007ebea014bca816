// Seeds of the configuration targets: batches as the host's configuration service
// answers them (complete, refused, malformed settings, other value types), the
// plug-in's own read request, and one command message per value type.
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/config/config_batch_commands.h"
#include "common/config/config_command.h"
#include "common/config/config_message_ids.h"
#include "corpus_gen/seeds.h"
#include "rtscache/rtscache_ids.h"
#include "support/fuzz_bytes.h"
#include "support/message_script.h"
#include "support/plugin_settings.h"
#include "tarn/tarn_msg.h"
#include "tarnref/config_service.h"

namespace rtsfuzz {

namespace {

constexpr char kBatchTarget[] = "config_batch_fuzzer";
constexpr char kValueTarget[] = "config_value_fuzzer";

const std::vector<uint32_t> kSettings = {RTS_CFG_FILE_COPY_CACHE_ENABLE,    RTS_CFG_WRITE_EXCEPTION_TIME_COUNT,
                                         RTS_CFG_WRITE_EXCEPTION_THRESHOLD, RTS_CFG_WRITE_EXCEPTION_TIME_RESET,
                                         RTS_CFG_CACHE_ENTRY_DEEP,          RTS_CFG_CACHE_SERIALIZE_ENABLE,
                                         RTS_CFG_VIRUS_SCAN_THRESHOLDS,     RTS_CFG_THRESHOLD_MODE_ENABLE};

// Turns the message into program bytes for an input. The handle stays with the caller, which
// destroys it afterwards or leaves that to its wrapper.
std::string Encoded(TARN_DataHandle message) {
  SeedWriter w;
  EncodeMessage(message, w);
  return w.Data();
}

// The service's answer for the IDs, after the change to its settings.
std::string ServiceBatch(const std::function<void(tarnref::ConfigService&)>& change,
                         const std::vector<uint32_t>& ids = kSettings) {
  // The change runs after the shipped settings are in place, so it overrides single values and the
  // rest stay as shipped. The other way round, the shipped values could replace the changed ones.
  tarnref::ConfigService service;
  rtstest::SetShippedSettings(service);
  change(service);
  TARN_DataHandle batch{0, 0};
  service.BuildBatch(ids, &batch);
  // The bytes are copied out before the batch is destroyed, as the handle is of no use after that.
  const std::string program = Encoded(batch);
  TARN_Msg_DestroyDataHandle(&batch);
  return program;
}

// One flags byte, then the program up to the end of the input; no length is written as nothing
// follows it. The seeds here pass 0, or 1 for the refused batch, or 2 with threshold mode on.
std::string BatchInput(uint8_t flags, const std::string& program) {
  SeedWriter w;
  w.U8(flags);
  return w.Bytes(program).Data();
}

// The command message of a read command carrying the value.
template <typename T>
std::string CommandProgram(uint32_t configID, const T& value) {
  // T comes from the argument, so callers spell the type out, as with int8_t{65}: a plain 65 would
  // make this a command for an int.
  CConfigCommand command(rtsconfig::kCommandTypeRead, configID, 0x20ff0000);
  command.SetValue(&value);
  TARN_DataHandleWrapper message(rtsconfig::kCommandNameID);
  command.WriteToMessage(message);
  return Encoded(message.Handle());
}

// The 16-bit length marks where the message program ends and the setter operations begin. The
// program must therefore stay below 65536 bytes, or the length would wrap and no longer match the
// bytes written.
std::string ValueInput(const std::string& program, const SeedWriter& setters) {
  SeedWriter w;
  w.U16(static_cast<uint16_t>(program.size())).Bytes(program);
  return w.Bytes(setters.Data()).Data();
}

// A few setter operations of every kind (text, numbers at their limits, bool, message).
SeedWriter Setters() {
  SeedWriter w;
  // Each operation opens with a byte for its kind. A text adds its length in UTF-16 units and then
  // the units, so "-1" is kind 0, length 2 and two units.
  w.U8(0).Length(2).Text16(u"-1");
  w.U8(0).Length(10).Text16(u"4294967296");
  w.U8(0).Length(3).Text16(u"001");
  w.U8(0).Length(2).Text16(u"+1");
  w.U8(6).U32(40000);
  w.U8(7).U16(30000);
  w.U8(8).U8(0xFF);
  // All 64 bits set: the largest uint64_t, or -1 when the same bits are read as signed.
  w.U8(1).U64(0xFFFFFFFFFFFFFFFFull);
  w.U8(9).U8(1);
  w.U8(10).U32(0x1234).U32(0x5678).U32(9);
  return w;
}

}  // namespace

void MakeConfigBatchSeeds(SeedSink& sink) {
  const auto nothing = [](tarnref::ConfigService&) {};
  sink.Add(kBatchTarget, "shipped-settings", BatchInput(0, ServiceBatch(nothing)));
  // Same batch as the seed above; only the flags byte differs.
  sink.Add(kBatchTarget, "service-refuses", BatchInput(1, ServiceBatch(nothing)));
  sink.Add(kBatchTarget, "threshold-mode-on", BatchInput(2, ServiceBatch([](tarnref::ConfigService& s) {
                                                           s.SetValue(RTS_CFG_THRESHOLD_MODE_ENABLE, true);
                                                           s.SetValue(RTS_CFG_VIRUS_SCAN_THRESHOLDS,
                                                                      std::u16string(u"3, 1; -1, 5"));
                                                         })));
  sink.Add(kBatchTarget, "one-setting-refused", BatchInput(0, ServiceBatch([](tarnref::ConfigService& s) {
                                                             // Only this setting is given a negative result; the
                                                             // other seven stay as shipped, so one batch mixes
                                                             // refused and answered settings.
                                                             s.SetResult(RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, -5);
                                                           })));
  sink.Add(kBatchTarget, "no-result-field", BatchInput(0, ServiceBatch([](tarnref::ConfigService& s) {
                                                         tarnref::ConfigSetting setting(true);
                                                         setting.omitResult = true;
                                                         s.SetSetting(RTS_CFG_FILE_COPY_CACHE_ENABLE, setting);
                                                       })));
  sink.Add(kBatchTarget, "no-value", BatchInput(0, ServiceBatch([](tarnref::ConfigService& s) {
                                                  tarnref::ConfigSetting setting(uint32_t{1500});
                                                  setting.omitValue = true;
                                                  s.SetSetting(RTS_CFG_WRITE_EXCEPTION_TIME_RESET, setting);
                                                })));
  sink.Add(kBatchTarget, "type-code-not-the-values", BatchInput(0, ServiceBatch([](tarnref::ConfigService& s) {
                                                                  tarnref::ConfigSetting setting(true);
                                                                  setting.typeCode = 11;
                                                                  s.SetSetting(RTS_CFG_CACHE_SERIALIZE_ENABLE, setting);
                                                                })));
  sink.Add(kBatchTarget, "other-value-types",
           BatchInput(0, ServiceBatch([](tarnref::ConfigService& s) {
                        // The types differ from those in the plug-in's request below: the time
                        // count is text and the entry depth a uint8_t where it asks for uint32_t,
                        // and the copy switch is an int32_t and not a bool.
                        s.SetValue(RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, std::u16string(u"300"));
                        s.SetValue(RTS_CFG_WRITE_EXCEPTION_THRESHOLD, uint64_t{5});
                        s.SetValue(RTS_CFG_WRITE_EXCEPTION_TIME_RESET, int16_t{1500});
                        s.SetValue(RTS_CFG_CACHE_ENTRY_DEEP, uint8_t{50});
                        s.SetValue(RTS_CFG_FILE_COPY_CACHE_ENABLE, int32_t{1});
                      })));
  // Passes its own ID list, so the batch is built for one setting and not the default eight.
  sink.Add(
      kBatchTarget, "change-serialize-off",
      BatchInput(0, ServiceBatch([](tarnref::ConfigService& s) { s.SetValue(RTS_CFG_CACHE_SERIALIZE_ENABLE, false); },
                                 {RTS_CFG_CACHE_SERIALIZE_ENABLE})));

  // The plug-in's own request: every setting with its default.
  CConfigBatchCommands request;
  request.AddCommand(rtsconfig::kCommandTypeRead, RTS_CFG_FILE_COPY_CACHE_ENABLE, true);
  request.AddCommand(rtsconfig::kCommandTypeRead, RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, uint32_t{0});
  request.AddCommand(rtsconfig::kCommandTypeRead, RTS_CFG_CACHE_ENTRY_DEEP, uint32_t{0});
  request.AddCommand(rtsconfig::kCommandTypeRead, RTS_CFG_VIRUS_SCAN_THRESHOLDS, std::u16string());
  TARN_DataHandleWrapper written;
  request.WriteToMessage(written);
  sink.Add(kBatchTarget, "plugin-request", BatchInput(0, Encoded(written.Handle())));
}

void MakeConfigValueSeeds(SeedSink& sink) {
  // The typed values below are all followed by the same setters, so these seeds differ only in the
  // command they start from.
  const SeedWriter setters = Setters();
  sink.Add(kValueTarget, "bool", ValueInput(CommandProgram(RTS_CFG_FILE_COPY_CACHE_ENABLE, true), setters));
  sink.Add(kValueTarget, "int8", ValueInput(CommandProgram(1, int8_t{65}), setters));
  sink.Add(kValueTarget, "int16", ValueInput(CommandProgram(2, int16_t{30000}), setters));
  sink.Add(kValueTarget, "int32", ValueInput(CommandProgram(3, int32_t{-1}), setters));
  // Below the int32_t minimum of -2147483648, so it survives only with all 64 bits kept.
  sink.Add(kValueTarget, "int64", ValueInput(CommandProgram(4, int64_t{-5000000000LL}), setters));
  // 200 is past the int8_t limit of 127, and 300 in the next seed past the uint8_t limit of 255,
  // so reading either through the smaller type changes the value.
  sink.Add(kValueTarget, "uint8", ValueInput(CommandProgram(5, uint8_t{200}), setters));
  sink.Add(kValueTarget, "uint16", ValueInput(CommandProgram(6, uint16_t{300}), setters));
  sink.Add(kValueTarget, "uint32",
           ValueInput(CommandProgram(RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, uint32_t{4294967295u}), setters));
  sink.Add(kValueTarget, "uint64", ValueInput(CommandProgram(8, uint64_t{18446744073709551615ull}), setters));
  sink.Add(kValueTarget, "wstring-number",
           ValueInput(CommandProgram(RTS_CFG_VIRUS_SCAN_THRESHOLDS, std::u16string(u"300")), setters));
  sink.Add(kValueTarget, "wstring-text",
           ValueInput(CommandProgram(RTS_CFG_VIRUS_SCAN_THRESHOLDS, std::u16string(u"abc")), setters));
  TARN_DataHandleWrapper nested(0x1234);
  TARN_Msg_PutUInt32(nested.Handle(), 0x10, 7);
  sink.Add(kValueTarget, "complex", ValueInput(CommandProgram(9, nested), setters));

  // A type code outside 1 to 11 makes no value.
  TARN_DataHandleWrapper unknown(rtsconfig::kCommandNameID);
  // 12 is the first code past the range. The message is built by hand because CommandProgram needs
  // a C++ value to start from; this one is given only the type field, and no setters follow.
  TARN_Msg_PutInt32(unknown.Handle(), rtsconfig::kFieldValueType, 12);
  sink.Add(kValueTarget, "type-code-12", ValueInput(Encoded(unknown.Handle()), SeedWriter()));
}

}  // namespace rtsfuzz
