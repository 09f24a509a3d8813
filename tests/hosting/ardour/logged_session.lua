-- Run by the transport scripts (dofile): loads the session made by
-- create_session.lua on the Dummy backend, loads the plug-in preset labelled
-- PRESET through Ardour's own preset call when one is given ("loaded preset
-- PRESET"), and puts the "Lumivane Note Log" processor right after the plug-in.
-- Returns the log's shared memory, and a wait for a condition on the transport
-- (30 seconds at most).
return function (dir, preset)
  local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
  assert (backend, "no Dummy audio backend")
  backend:set_device_name ("Silence")
  backend:set_buffer_size (512)

  assert (load_session (dir, "lumivane"), "cannot load the session")

  local track = Session:route_by_name ("Lumivane")
  local plugin = track:nth_plugin (0):to_insert ():plugin (0)

  if preset then
    local record = plugin:preset_by_label (preset)
    assert (record, "no preset labelled " .. preset)
    assert (plugin:load_preset (record), "the preset did not load")
    print ("loaded preset " .. preset)
  end

  local logger = ARDOUR.LuaAPI.new_luaproc (Session, "Lumivane Note Log")
  assert (not logger:isnil (), "Ardour has no Lumivane Note Log script")
  assert (track:add_processor_by_index (logger, 1, nil, true) == 0, "cannot put the log after the plug-in")
  local function wait_for (condition)
    local waited = 0
    while not condition () and waited < 30 do
      sleep (0.005)
      waited = waited + 0.005
    end
    assert (condition (), "the transport did not get there in time")
  end

  return logger:to_insert ():plugin (0):to_luaproc ():shmem (), wait_for
end
