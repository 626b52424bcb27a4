#pragma once
// The frame: camera, drawing, the two worlds' steps and the snapshots.

#include "struct.hpp"

// Draws every tile of the level's "Ground" layer.
void renderGroundLayer();

// Settles a local player against its own packet of the snapshot: alive, the
// packet is drawn where the player is and the player takes the server's
// health; dead, the player goes where the server put it.
void reconcileLocalPlayer(PlayerPacket& own, Position& position, PlayerHealth& health);

// Whether a datagram received on the client port is a whole snapshot: its
// exact size, and counts within the record's arrays.
bool isSnapshot(const NET_Datagram& datagram);
