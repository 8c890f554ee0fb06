// The moderation, vote, admin-console and statistics-recording services are
// not built yet. Their operations exist under their names so that callers
// are written once; until then each does nothing and answers "none".
#include "server/game_server.hpp"

namespace server {

void spawn_stdin_admin_reader(quarn::Sender<AdminCommand>) {}

void GameServer::execute_admin_command(AdminCommand) {}

}  // namespace server
