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
--   "meter": 240 throughout, bars 4 to 6 in 7/8 between 4/4 bars and 3/4 from
--            bar 9 (quarter 30.5); the transport plays from the start to
--            quarter 34 and stops.
--   "meterloop": the loop range from bar 5 (quarter 15.5, in 7/8) to bar 9
--            plays twice over the change back to 4/4, and a quarter note into
--            a third pass.
--
-- Prints each part's log, one line an entry: "PART log POSITION STATUS NOTE
-- VELOCITY ROLLING", and "PART quarter Q SAMPLE" for the quarter notes the part
-- plays, where they lie on the tempo map.
local dir, preset = arg[1], arg[2]

local here = debug.getinfo (1, "S").source:match ("^@(.*/)") or "./"
local shmem, wait_for = dofile (here .. "logged_session.lua") (dir, preset)

local function at_quarter (quarter)
  return Temporal.timepos_t.from_ticks (math.floor (Temporal.ticks_per_beat * quarter + 0.5))
end

local function set_tempo (quarter, bpm)
  local map = Temporal.TempoMap.fetch_writable ()
  map:set_tempo (Temporal.Tempo (bpm, bpm, 4), at_quarter (quarter))
  Temporal.TempoMap.update (map)
end

local function set_meter (quarter, beats, unit)
  local map = Temporal.TempoMap.fetch_writable ()
  map:set_meter (Temporal.Meter (beats, unit), at_quarter (quarter))
  Temporal.TempoMap.update (map)
end

local function sample_of (quarter)
  return at_quarter (quarter):samples ()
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

Session:request_play_loop (false, false)
for _, quarter in ipairs ({ 0, 16, 32 }) do set_tempo (quarter, 240) end
set_meter (12, 7, 8)
set_meter (22.5, 4, 4)
set_meter (30.5, 3, 4)
locate (0)
shmem:atomic_set_int (0, 0)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
wait_for (function () return Session:transport_sample () >= sample_of (34) end)
stop ()
print_part ("meter", 0, 34)

loop:set (Temporal.timepos_t (sample_of (15.5)), Temporal.timepos_t (sample_of (30.5)))
locate (sample_of (15.5))
shmem:atomic_set_int (0, 0)
Session:request_play_loop (true, true)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)

for _ = 1, 2 do
  wait_for (function () return Session:transport_sample () > sample_of (26) end)
  wait_for (function () return Session:transport_sample () < sample_of (20) end)
end
wait_for (function () return Session:transport_sample () >= sample_of (16.5) end)
stop ()
print_part ("meterloop", 16, 30)

close_session ()
