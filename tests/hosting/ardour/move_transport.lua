-- ardour7-lua move_transport.lua SESSION_DIR [PRESET]
--
-- Loads the session made by create_session.lua on the Dummy backend (its loop
-- range already set), loads the plug-in preset labelled PRESET through Ardour's
-- own preset call when one is given, and logs what the plug-in sends with the
-- "Lumivane Note Log" processor placed right after it. The transport plays the
-- loop range from its start, jumps back to the start half a quarter note in,
-- loops back at the range's end, and stops half a quarter note into the next
-- pass. Prints the log, one line an entry: "log POSITION STATUS NOTE VELOCITY
-- ROLLING".
local dir, preset = arg[1], arg[2]

local here = debug.getinfo (1, "S").source:match ("^@(.*/)") or "./"
local shmem, wait_for = dofile (here .. "logged_session.lua") (dir, preset)

local loop = Session:locations ():auto_loop_location ()
assert (loop, "the session has no loop range")
local loop_end = loop:_end ():samples ()
local quarter = Session:nominal_sample_rate () / 2 -- at Ardour's default 120 BPM

Session:goto_start (false)
sleep (0.2)
Session:request_play_loop (true, true)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)

wait_for (function () return Session:transport_sample () >= quarter / 2 end)
Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustRoll, ARDOUR.TransportRequestSource.TRS_UI)
wait_for (function () return Session:transport_rolling () and Session:transport_sample () < quarter / 2 end)

-- Past the middle of the range, then back at its start after the loop.
wait_for (function () return Session:transport_sample () > loop_end / 2 end)
wait_for (function () return Session:transport_sample () < loop_end / 2 end)
wait_for (function () return Session:transport_sample () >= quarter / 2 end)

Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
wait_for (function () return Session:transport_stopped () end)
sleep (0.3)

local log = shmem:to_int (1):array ()
for i = 0, shmem:atomic_get_int (0) - 1 do
  local data = log[i * 4 + 3]
  print (string.format ("log %d %d %d %d %d", log[i * 4 + 1], log[i * 4 + 2], data & 0xff, data >> 8, log[i * 4 + 4]))
end

close_session ()
