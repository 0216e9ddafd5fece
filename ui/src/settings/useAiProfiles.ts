import { useCallback, useEffect, useState } from "react";
import { NativeApi } from "../api/native";
import type { PublicProfile } from "../api/types";
import { assignmentMap } from "./aiChoices";
import { errorText } from "../api/bridge";

/** Profiles, feature assignments and the per-profile fetch and test state of the AI page. */
export function useAiProfiles(notify: (t: string) => void, okText: string, needModels: string) {
  const [profiles, setProfiles] = useState<PublicProfile[]>([]);
  const [assignments, setAssignments] = useState<Record<string, string>>({});
  const [busyId, setBusyId] = useState<number | null>(null);
  const [messages, setMessages] = useState<Record<number, string>>({});
  const [testModels, setTestModels] = useState<Record<number, string>>({});

  const loadProfiles = useCallback(
    () =>
      NativeApi.listAiProfiles()
        .then((list) => setProfiles(Array.isArray(list) ? list : []))
        .catch(() => setProfiles([])),
    [],
  );
  const loadAssignments = useCallback(
    () =>
      NativeApi.listAiAssignments()
        .then((list) => setAssignments(assignmentMap(Array.isArray(list) ? list : [])))
        .catch(() => setAssignments({})),
    [],
  );
  useEffect(() => {
    void loadProfiles();
    void loadAssignments();
  }, [loadProfiles, loadAssignments]);

  const setMessage = (id: number, text: string) => setMessages((m) => ({ ...m, [id]: text }));

  const fetchModels = async (id: number) => {
    setBusyId(id);
    setMessage(id, "");
    try {
      const models = await NativeApi.fetchAiModels(id);
      setProfiles((list) => list.map((p) => (p.id === id ? { ...p, models: Array.isArray(models) ? models : [] } : p)));
    } catch (err) {
      setMessage(id, errorText(err));
    } finally {
      setBusyId(null);
    }
  };

  const test = async (profile: PublicProfile) => {
    const model = testModels[profile.id] || profile.models[0];
    if (!model) {
      setMessage(profile.id, needModels);
      return;
    }
    setBusyId(profile.id);
    setMessage(profile.id, "");
    try {
      await NativeApi.testAiProfile(profile.id, model);
      setMessage(profile.id, okText);
    } catch (err) {
      setMessage(profile.id, errorText(err));
    } finally {
      setBusyId(null);
    }
  };

  const add = async (name: string, protocol: PublicProfile["protocol"], baseUrl: string, apiKey: string) => {
    try {
      const created = await NativeApi.addAiProfile(name, protocol, baseUrl, apiKey);
      setProfiles((list) => [...list, created]);
      return true;
    } catch (err) {
      notify(errorText(err));
      return false;
    }
  };

  const update = async (id: number, name: string, baseUrl: string, apiKey: string, clearKey: boolean) => {
    try {
      await NativeApi.updateAiProfile(id, name, baseUrl, apiKey, clearKey);
      await loadProfiles();
      setMessage(id, "");
      return true;
    } catch (err) {
      notify(errorText(err));
      return false;
    }
  };

  const remove = async (id: number) => {
    try {
      await NativeApi.deleteAiProfile(id);
      await loadProfiles();
      await loadAssignments();
    } catch (err) {
      notify(errorText(err));
    }
  };

  const assign = async (feature: string, profileId: number, model: string, value: string, savedText: string) => {
    try {
      await NativeApi.setAiAssignment(feature, profileId, model);
      setAssignments((m) => ({ ...m, [feature]: value }));
      notify(savedText);
    } catch (err) {
      notify(errorText(err));
    }
  };

  return {
    profiles, assignments, busyId, messages, testModels,
    setTestModel: (id: number, model: string) => setTestModels((m) => ({ ...m, [id]: model })),
    fetchModels, test, add, update, remove, assign,
  };
}
