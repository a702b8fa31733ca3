// Argument decoding on the command table's own argument lists: the keys
// travel in camelCase, and every refusal names the key and the command.
#include <gtest/gtest.h>

#include "declare/rename.hpp"
#include "ipc/call_args.hpp"
#include "ipc/command_table.hpp"
#include "ipc/tests/recording_resolver.hpp"
#include "yaml/value.hpp"

namespace ipc_testing {
namespace {

// The camelCase key of the entry's argument at `index`.
std::string key_of(std::string_view command, std::size_t index) {
  const ipc::CommandEntry* entry = ipc::find_command(command);
  EXPECT_NE(entry, nullptr) << command;
  // at() throws for an index past the entry's argument list, so a shortened table fails the test
  // here.
  return declare::lower_camel_case(entry->arguments.at(index).name);
}

// Stands for the state type of the commands under test. Only the type matters for the lookup, so
// it has no members.
struct SystemInfoState {};

// Decodes the entry's arguments in table order with the types its Part
// gives them; the first refusal's text, or "ok".
std::string decode(std::string_view command, const ipc::Invocation& invocation, const ipc::ManagedStates& states) {
  const ipc::CallArgs args(invocation, states);
  const ipc::CommandEntry& entry = *ipc::find_command(command);
  // Table order decides which refusal is seen when several arguments are bad: {"activeId":5} lacks
  // overId too, but activeId comes first and its type error is the text returned.
  for (std::size_t i = 0; i < entry.arguments.size(); ++i) {
    const std::string key = declare::lower_camel_case(entry.arguments[i].name);
    const std::string_view name = entry.arguments[i].name;
    std::optional<Error> failed;
    // A generic lambda, because the decoding calls yield results of different types; only the
    // error is kept.
    auto note = [&failed](const auto& decoded) {
      if (!decoded.ok()) failed = decoded.error();
    };
    if (entry.arguments[i].role == ipc::ArgRole::Channel) {
      note(args.channel(key));
    } else if (name == "unfix") {
      note(args.value<bool>(key));
    } else if (name == "payload" && command == "patch_clash_config") {
      // The command is part of the condition because patch_clash_mode also has an argument called
      // payload, and that one is a plain string.
      note(args.value<yaml::Mapping>(key));
    } else if (entry.arguments[i].role == ipc::ArgRole::Optional) {
      // Optional arguments are decoded as strings here, which fits fileData, the one optional key
      // among the commands used below.
      note(args.optional<std::string>(key));
    } else {
      note(args.value<std::string>(key));
    }
    if (failed) return failed->message();
  }
  // State is looked up only after every argument has decoded, so a refused argument hides a
  // missing state.
  for (std::string_view shell : entry.shell_parameters) {
    // Other shell parameters are passed over: install_update lists app_handle and still ends in
    // "ok" with no state managed.
    if (shell != "state") continue;
    auto state = args.state<SystemInfoState>(shell);
    if (!state.ok()) return state.error().message();
  }
  return "ok";
}

struct DecodeCase {
  const char* command;
  const char* args;
  const char* text;
};

// Rows that expect a refusal give good values for the keys before it, since decoding stops at the
// first one: switch_proxy_node gets groupName and proxyName so that the missing unfix is what gets
// reported. The record_selected_node row shows that a snake_case group_name does not stand in for
// groupName.
TEST(DecodingTest, RefusalsNameTheKeyAndTheCommand) {
  const ipc::ManagedStates none;
  for (const DecodeCase& c : std::vector<DecodeCase>{
           {"switch_proxy_node", R"({"groupName":"g","proxyName":"p"})",
            "invalid args `unfix` for command `switch_proxy_node`: command switch_proxy_node missing required key "
            "unfix"},
           {"patch_clash_config", R"({})",
            "invalid args `payload` for command `patch_clash_config`: command patch_clash_config missing required "
            "key payload"},
           {"patch_clash_config", R"({"payload":["mixed-port"]})",
            "invalid args `payload` for command `patch_clash_config`: invalid type: sequence, expected a YAML mapping"},
           {"reorder_profile", R"({"activeId":5})",
            "invalid args `activeId` for command `reorder_profile`: invalid type: integer `5`, expected a string"},
           {"record_selected_node", R"({"group_name":"g","node":"n"})",
            "invalid args `groupName` for command `record_selected_node`: command record_selected_node missing "
            "required key groupName"},
           {"install_update", R"({"version":"2.0.0","onEvent":"7"})",
            "invalid args `onEvent` for command `install_update`: invalid channel value `7`, expected a string in the "
            "`__CHANNEL__:ID` format"},
           {"install_update", R"({"version":"2.0.0","onEvent":"__CHANNEL__:x"})",
            "invalid args `onEvent` for command `install_update`: invalid channel value `__CHANNEL__:x`, expected a "
            "string in the `__CHANNEL__:ID` format"},
           {"check_media_unlock", R"({"onComplete":7})",
            "invalid args `onComplete` for command `check_media_unlock`: invalid type: integer `7`, expected a "
            "string"},
           {"get_system_info", R"({})",
            "state not managed for field `state` on command `get_system_info`. You must call `.manage()` before "
            "using this command"},
           {"save_profile_file", R"({"index":"p1"})", "ok"},
           {"save_profile_file", R"({"index":"p1","fileData":null})", "ok"},
           {"install_update", R"({"version":"2.0.0","onEvent":"__CHANNEL__:12"})", "ok"},
           {"patch_clash_config", R"({"payload":{"mixed-port":7890,"tun":{"enable":true}}})", "ok"},
       }) {
    EXPECT_EQ(decode(c.command, call(c.command, c.args, std::make_shared<RecordingResolver>()), none), c.text)
        << c.command << " " << c.args;
  }
}

// A payload of bytes has no keys to look in, so the refusal comes when index is asked for, and it
// names that key just as the JSON refusals do.
TEST(DecodingTest, ARawBytesPayloadIsRefusedPerKey) {
  ipc::Invocation invocation;
  invocation.command = "delete_profile";
  invocation.payload = ipc::RawPayload{{1, 2, 3}};
  invocation.resolver = std::make_shared<RecordingResolver>();
  EXPECT_EQ(decode("delete_profile", invocation, ipc::ManagedStates{}),
            "invalid args `index` for command `delete_profile`: command delete_profile expected a value for key index "
            "but the IPC call used a bytes payload");
}

TEST(DecodingTest, ManagedStateIsHandedOver) {
  ipc::ManagedStates states;
  // The lookup that is refused for get_system_info on empty states succeeds once a SystemInfoState
  // is managed.
  states.manage(std::make_shared<SystemInfoState>());
  EXPECT_EQ(decode("get_app_uptime", call("get_app_uptime", "{}", std::make_shared<RecordingResolver>()), states),
            "ok");
}

TEST(DecodingTest, AnOptionalArgumentIsAbsentWhenMissingOrNull) {
  const ipc::ManagedStates none;
  for (const char* args : {R"({"index":"p1"})", R"({"index":"p1","fileData":null})"}) {
    const ipc::Invocation invocation = call("save_profile_file", args, std::make_shared<RecordingResolver>());
    const ipc::CallArgs decoded(invocation, none);
    // Index 1 is file_data, which the key helper turns into fileData. A successful result holding
    // an empty optional is different from a refusal, so both levels are checked.
    auto file_data = decoded.optional<std::string>(key_of("save_profile_file", 1));
    ASSERT_TRUE(file_data.ok());
    EXPECT_FALSE(file_data->has_value()) << args;
  }
}

TEST(DecodingTest, AYamlMappingKeepsItsKeysAndOrder) {
  const ipc::Invocation invocation =
      call("patch_clash_config", R"({"payload":{"mixed-port":7890,"allow-lan":true,"dns":{"enable":false}}})",
           std::make_shared<RecordingResolver>());
  const ipc::CallArgs args(invocation, ipc::ManagedStates{});
  auto mapping = args.value<yaml::Mapping>(key_of("patch_clash_config", 0));
  ASSERT_TRUE(mapping.ok()) << mapping.error().message();
  std::vector<std::string> keys;
  // Keys are collected while iterating, so the comparison covers order as well as presence; a
  // mapping that sorted its keys would put allow-lan first.
  for (const auto& entry : *mapping) keys.push_back(entry.key().as_string().str());
  EXPECT_EQ(keys, (std::vector<std::string>{"mixed-port", "allow-lan", "dns"}));
}

}  // namespace
}  // namespace ipc_testing
