-- ardour7-lua tempo_map.lua SESSION_DIR [PRESET]
--
-- Loads the session made by create_session.lua on the Dummy backend, loads the
-- plug-in preset labelled PRESET through Ardour's own preset call when one is
-- given, and logs what the plug-in sends with the "Lumivane Note Log" processor
-- placed right after it, in two parts:
--
--   "bar21": 100 quarter notes a minute for the first 8 bars and 120 from bar 9;
--            the transport, stopped at bar 21, plays two bars and stops.
--   "loop":  120 from bar 5 as well; the loop range from bar 3 to bar 7 plays
--            twice and a quarter note into a third pass, and stops.
--
-- Prints each part's log, one line an entry: "PART log POSITION STATUS NOTE
-- VELOCITY ROLLING", and "PART quarter Q SAMPLE" for the quarter notes the part
-- plays, where they lie on the tempo map.
local dir, preset = arg[1], arg[2]

local here = debug.getinfo (1, "S").source:match ("^@(.*/)") or "./"
local shmem, wait_for = dofile (here .. "logged_session.lua") (dir, preset)

local function set_tempo (quarter, bpm)
  local map = Temporal.TempoMap.fetch_writable ()
  map:set_tempo (Temporal.Tempo (bpm, bpm, 4), Temporal.timepos_t.from_ticks (Temporal.ticks_per_beat * quarter))
  Temporal.TempoMap.update (map)
end

local function sample_of (quarter)
  return Temporal.timepos_t.from_ticks (Temporal.ticks_per_beat * quarter):samples ()
end

local function stop ()
  Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
  wait_for (function () return Session:transport_stopped () end)
  sleep (0.3)
end

local function locate (sample)
  Session:request_locate (sample, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
  wait_for (function () return Session:transport_sample () == sample end)
  sleep (0.2)
end

local function print_part (part, first_quarter, last_quarter)
  for quarter = first_quarter, last_quarter do
    print (string.format ("%s quarter %d %d", part, quarter, sample_of (quarter)))
  end
  local log = shmem:to_int (1):array ()
  for i = 0, shmem:atomic_get_int (0) - 1 do
    local data = log[i * 4 + 3]
    print (string.format ("%s log %d %d %d %d %d", part, log[i * 4 + 1], log[i * 4 + 2], data & 0xff, data >> 8, log[i * 4 + 4]))
  end
  shmem:atomic_set_int (0, 0)
end

Session:request_play_loop (false, false)
set_tempo (0, 100)
set_tempo (32, 120)
locate (sample_of (80))
shmem:atomic_set_int (0, 0)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
wait_for (function () return Session:transport_sample () >= sample_of (88) end)
stop ()
print_part ("bar21", 80, 88)

set_tempo (16, 120)
local loop = Session:locations ():auto_loop_location ()
assert (loop, "the session has no loop range")
loop:set (Temporal.timepos_t (sample_of (8)), Temporal.timepos_t (sample_of (24)))
locate (sample_of (8))
shmem:atomic_set_int (0, 0)
Session:request_play_loop (true, true)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)

-- Each pass goes past the tempo change and back to the range's start.
for _ = 1, 2 do
  wait_for (function () return Session:transport_sample () > sample_of (20) end)
  wait_for (function () return Session:transport_sample () < sample_of (12) end)
end
wait_for (function () return Session:transport_sample () >= sample_of (8.5) end)
stop ()
print_part ("loop", 8, 24)

close_session ()
