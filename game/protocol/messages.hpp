#pragma once
// Both message sets: ClientMessage (client to server) and ServerMessage
// (server to client), with the records they carry.
#include "game/protocol/messages_client.hpp"
#include "game/protocol/messages_server.hpp"
