-- ardour7-lua record_take.lua SESSION_DIR SECONDS [PRESET]
--
-- Loads the session made by create_session.lua on the Dummy backend, loads the
-- plug-in preset labelled PRESET through Ardour's own preset call when one is
-- given ("loaded preset PRESET"), records the "Recorded" track from the start for
-- SECONDS of the transport, stops, and saves the session. Prints the take
-- ("take NAME POSITION LENGTH", in samples).
local dir, seconds, preset = arg[1], tonumber (arg[2]), arg[3]

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy audio backend")
backend:set_device_name ("Silence")
backend:set_buffer_size (512)

assert (load_session (dir, "lumivane"), "cannot load the session")

if preset then
  local plugin = Session:route_by_name ("Lumivane"):nth_plugin (0):to_insert ():plugin (0)
  local record = plugin:preset_by_label (preset)
  assert (record, "no preset labelled " .. preset)
  assert (plugin:load_preset (record), "the preset did not load")
  print ("loaded preset " .. preset)
end

local recorded = Session:route_by_name ("Recorded"):to_track ()
assert (not recorded:isnil (), "no Recorded track")
local before = recorded:playlist ():region_list ():size ()

recorded:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
Session:goto_start (false)
sleep (0.2)
Session:maybe_enable_record (false)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)

local target = seconds * Session:nominal_sample_rate ()
local waited = 0
while Session:transport_sample () < target and waited < seconds + 30 do
  sleep (0.05)
  waited = waited + 0.05
end

Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
local stopping = 0
while not Session:transport_stopped () and stopping < 10 do
  sleep (0.05)
  stopping = stopping + 0.05
end
sleep (0.3)

Session:disable_record (false, false)
recorded:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)

local regions = recorded:playlist ():region_list ()
assert (regions:size () > before, "nothing was recorded")
for region in regions:iter () do
  print ("take " .. region:name () .. " " .. region:position ():samples () .. " " .. region:length ():samples ())
end

Session:save_state ("", false, false, false, false, false)
close_session ()
