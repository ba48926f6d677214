#pragma once

// The voice jobs: everything in team voice that needs the voice service. Each is a plain
// function of the engine, run on a worker of its own (`start_voice_job`); a job that runs
// another calls it directly, on the same thread. Jobs never start the voice client.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantor {
class Engine;
}

namespace vantor::voice {

// Runs `job` on a new worker that holds the engine (the engine's task runner).
void start_voice_job(const std::shared_ptr<Engine>& engine, std::function<void(const std::shared_ptr<Engine>&)> job);

// Servers, relays, invites and members.
void reload_voice_servers(const std::shared_ptr<Engine>& engine);
void reload_voice_server(const std::shared_ptr<Engine>& engine, std::int64_t server);
void close_server_link(const std::shared_ptr<Engine>& engine, std::int64_t server);
void load_relays(const std::shared_ptr<Engine>& engine, bool force);
void set_server_relay_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::string relay);
void answer_invite_job(const std::shared_ptr<Engine>& engine, std::int64_t invite, bool accept);
void invite_player_job(const std::shared_ptr<Engine>& engine, std::int64_t server, const std::string& name);
void withdraw_invite_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t invite);
void leave_server_job(const std::shared_ptr<Engine>& engine, std::int64_t server);
void remove_guest_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t uid);
void ban_member_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t uid);
void lift_ban_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t uid);

// Channels and messages.
void create_channel_job(const std::shared_ptr<Engine>& engine, std::int64_t server, const std::string& name, bool text);
void rename_channel_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t channel, bool text,
                        const std::string& name);
void delete_channel_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t channel);
void send_text_message_job(const std::shared_ptr<Engine>& engine, std::int64_t server, std::int64_t channel,
                           const std::string& text);
void delete_message_job(const std::shared_ptr<Engine>& engine, std::int64_t channel, std::int64_t message);
void report_job(const std::shared_ptr<Engine>& engine, std::int64_t message, std::string note);
void load_messages_job(const std::shared_ptr<Engine>& engine, std::int64_t channel, bool older);

}  // namespace vantor::voice
