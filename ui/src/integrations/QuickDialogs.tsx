import { type ReactNode, useCallback, useEffect, useRef, useState } from "react";
import { Check, CheckCircle2, Loader2, RefreshCw } from "lucide-react";
import { NativeApi } from "../api/native";
import { openUrl } from "../api/shell";
import type { WereadBook } from "../api/types";
import { ModalFrame } from "../controls/Overlay";
import { pollAfterAnswers } from "../controls/poll";
import { useTexts } from "../i18n";
import { WechatGlyph, XGlyph } from "../brand/Logo";
import { BRIDGE_SERVICE, QR_RETRIES, WEMP_SERVICE, qrImageSrc, wempAccountFeed, wempCombinedFeed, xUserFeed } from "./addresses";
import { errorText } from "../api/bridge";

const DOCKER_GUIDE = "https://docs.docker.com/engine/install/";

/** What the add-feed popover hands each dialog. `subscribe` answers an error text, or null on success. */
export interface QuickDialogProps {
  open: boolean;
  onClose: () => void;
  subscribe: (url: string) => Promise<string | null>;
  busy: boolean;
}

const buttonCls =
  "inline-flex h-8 items-center justify-center gap-1.5 rounded-lg bg-accent px-3 text-sm font-medium text-white hover:opacity-90 disabled:opacity-50";
const smallButtonCls =
  "inline-flex h-7 items-center gap-1 rounded-md border border-line px-2 text-xs font-medium text-ink hover:border-accent hover:text-accent disabled:opacity-50";
const fieldCls =
  "h-9 min-w-0 flex-1 rounded-lg border border-line bg-canvas px-3 text-sm outline-none placeholder:text-muted/70 focus:border-accent";

export function DockerStatusPill() {
  const t = useTexts();
  const [state, setState] = useState<boolean | null>(null);
  const [starting, setStarting] = useState(false);
  const alive = useRef(true);
  const check = useCallback(async () => {
    setStarting(false);
    let installed = false;
    try {
      const v = await NativeApi.dockerVersion();
      if (v !== null && v !== undefined) installed = true;
      else {
        if (!alive.current) return;
        setStarting(true);
        const started = await NativeApi.dockerAutostart().catch(() => null);
        if (!alive.current) return;
        setStarting(false);
        installed = started !== null && started !== undefined;
      }
    } catch {
      installed = false;
    }
    if (alive.current) setState(installed);
  }, []);
  useEffect(() => {
    alive.current = true;
    void check();
    return () => {
      alive.current = false;
    };
  }, [check]);
  const text = starting ? t.sidebar.quick.dockerStarting : state === null ? "…" : state ? t.sidebar.quick.dockerOk : t.sidebar.quick.dockerMissing;
  const dot = starting ? "bg-amber-500 animate-pulse" : state === null ? "bg-muted" : state ? "bg-emerald-500" : "bg-red-500";
  return (
    <button
      type="button"
      onClick={() => void check()}
      title={text}
      className="inline-flex max-w-[15rem] shrink-0 items-center gap-1.5 rounded-full border border-line px-2 py-0.5 text-[11px] text-muted hover:border-accent"
    >
      <span className={`h-1.5 w-1.5 shrink-0 rounded-full ${dot}`} aria-hidden="true" />
      <span className="truncate">{text}</span>
    </button>
  );
}

export function DeployBlock({ deploy, onDeployed }: { deploy: () => Promise<string>; onDeployed?: () => void }) {
  const t = useTexts();
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const run = async () => {
    if (running) return;
    setRunning(true);
    setResult(null);
    try {
      setResult({ ok: true, text: await deploy() });
      onDeployed?.();
    } catch (err) {
      setResult({ ok: false, text: errorText(err) });
    } finally {
      setRunning(false);
    }
  };
  return (
    <div className="flex flex-col gap-2">
      <div className="flex flex-wrap items-center gap-3">
        <button type="button" className={buttonCls} disabled={running} onClick={() => void run()}>
          {running ? <Loader2 size={14} className="animate-spin" /> : null}
          {running ? t.sidebar.quick.deploying : t.sidebar.quick.deploy}
        </button>
        <button type="button" className="text-xs font-medium text-accent hover:underline" onClick={() => void openUrl(DOCKER_GUIDE).catch(() => {})}>
          {t.sidebar.quick.downloadDocker}
        </button>
      </div>
      {result ? (
        <p role="status" className={`whitespace-pre-wrap text-xs [overflow-wrap:anywhere] ${result.ok ? "text-emerald-600 dark:text-emerald-400" : "text-accent"}`}>
          {result.text}
        </p>
      ) : null}
    </div>
  );
}

function Step({ title, children, badge }: { title: string; children: ReactNode; badge?: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h3 className="flex items-center gap-2 text-sm font-semibold text-ink">
        <span className="min-w-0">{title}</span>
        {badge}
      </h3>
      {children}
    </section>
  );
}

function Notices({ title, items }: { title: string; items: readonly string[] }) {
  return (
    <div className="rounded-xl border border-line bg-canvas p-3 text-xs text-muted">
      <div className="mb-1 font-semibold text-ink">{title}</div>
      <ul className="list-disc space-y-0.5 pl-4">
        {items.map((n) => (
          <li key={n}>{n}</li>
        ))}
      </ul>
    </div>
  );
}

const Hint = ({ children }: { children: ReactNode }) => <p className="text-xs text-muted">{children}</p>;
const ErrorLine = ({ text }: { text: string | null }) =>
  text ? <p className="whitespace-pre-wrap text-xs text-accent [overflow-wrap:anywhere]">{text}</p> : null;

function LogoTile({ children }: { children: ReactNode }) {
  return <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-lg bg-canvas text-ink">{children}</span>;
}

type Login = "idle" | "waiting" | "done";

export function WechatSubscriptionDialog(props: QuickDialogProps) {
  const t = useTexts();
  const w = t.sidebar.wechatPanel;
  const [base, setBase] = useState(WEMP_SERVICE.fallback);
  const [login, setLogin] = useState<Login>("idle");
  const [qr, setQr] = useState<string | null>(null);
  const [retry, setRetry] = useState(0);
  const [loginError, setLoginError] = useState<string | null>(null);
  const [qrBusy, setQrBusy] = useState(false);
  const [shelf, setShelf] = useState<WereadBook[] | null>(null);
  const [shelfBusy, setShelfBusy] = useState(false);
  const [shelfError, setShelfError] = useState<string | null>(null);
  const [subscribed, setSubscribed] = useState<Set<string>>(() => new Set());
  const [collecting, setCollecting] = useState<string | null>(null);
  const [link, setLink] = useState("");
  const [linkBusy, setLinkBusy] = useState(false);
  const [linkError, setLinkError] = useState<string | null>(null);
  const loginRef = useRef(login);
  loginRef.current = login;
  // A retry still pending from an earlier QR code must not count against the next one.
  const retryTimer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(retryTimer.current), []);

  const askBase = useCallback(async () => {
    const b = await NativeApi.serviceBaseUrl(WEMP_SERVICE.name, WEMP_SERVICE.containerPort, WEMP_SERVICE.fallbackPort).catch(
      () => WEMP_SERVICE.fallback,
    );
    setBase(b);
    return b;
  }, []);

  useEffect(() => {
    if (!props.open) return;
    let live = true;
    void askBase().then((b) =>
      NativeApi.wempAuthStatus(b)
        .then((ok) => {
          if (live && ok && loginRef.current === "idle") setLogin("done");
        })
        .catch(() => {}),
    );
    return () => {
      live = false;
    };
  }, [props.open, askBase]);

  // The next poll waits for the last answer: a service that is down is not asked faster than it answers.
  useEffect(() => {
    if (!props.open || login !== "waiting") return;
    return pollAfterAnswers(
      () => NativeApi.wempQrStatus(base),
      (s) => {
        if (loginRef.current !== "waiting") return;
        if (s.login) setLogin("done");
        else if (typeof s.msg === "string" && s.msg.includes("过期")) {
          setLogin("idle");
          setQr(null);
          setLoginError(w.qrExpired);
        }
      },
      2500,
    );
  }, [props.open, login, base, w.qrExpired]);

  const loadShelf = useCallback(async () => {
    if (shelfBusy) return;
    setShelfBusy(true);
    try {
      setShelf(await NativeApi.wempBookshelf(base));
      setShelfError(null);
    } catch (err) {
      setShelf([]);
      setShelfError(errorText(err));
    } finally {
      setShelfBusy(false);
    }
  }, [base, shelfBusy]);

  useEffect(() => {
    if (login === "done" && shelf === null && !shelfBusy) void loadShelf();
  }, [login, shelf, shelfBusy, loadShelf]);

  const getQr = async () => {
    if (qrBusy) return;
    setQrBusy(true);
    setLoginError(null);
    setQr(null);
    clearTimeout(retryTimer.current);
    setRetry(0);
    setLogin("waiting");
    try {
      const r = await NativeApi.wempQrStart(base);
      setQr(r.image_url);
    } catch (err) {
      setLogin("idle");
      setLoginError(errorText(err));
    } finally {
      setQrBusy(false);
    }
  };

  const collect = async (book: WereadBook) => {
    if (collecting || props.busy) return;
    setCollecting(book.book_id);
    setShelfError(null);
    try {
      const id = await NativeApi.wempCollect(base, book);
      const err = await props.subscribe(wempAccountFeed(base, id));
      if (err) setShelfError(err);
      else setSubscribed((s) => new Set(s).add(book.book_id));
    } catch (err) {
      setShelfError(errorText(err));
    } finally {
      setCollecting(null);
    }
  };

  const addByLink = async () => {
    const url = link.trim();
    if (!url || linkBusy) return;
    setLinkBusy(true);
    setLinkError(null);
    try {
      const mp = await NativeApi.wempMpByArticle(base, url);
      if (subscribed.has(mp.mp_id)) {
        setLinkError(w.alreadyAdded);
        return;
      }
      const id = await NativeApi.wempAdd(base, mp);
      const err = await props.subscribe(wempAccountFeed(base, id));
      if (err) setLinkError(err);
      else {
        setSubscribed((s) => new Set(s).add(mp.mp_id));
        setLink("");
      }
    } catch (err) {
      setLinkError(errorText(err));
    } finally {
      setLinkBusy(false);
    }
  };

  const importAll = async () => {
    setShelfError(null);
    const err = await props.subscribe(wempCombinedFeed(base));
    if (err) setShelfError(err);
    else props.onClose();
  };

  const done = login === "done";
  return (
    <ModalFrame
      open={props.open}
      title={w.title}
      icon={
        <LogoTile>
          <WechatGlyph size={18} />
        </LogoTile>
      }
      headerExtra={<DockerStatusPill />}
      onClose={props.onClose}
      closeLabel={w.title}
      widthClass="max-w-[500px]"
      keepPopover
    >
      <div className="flex flex-col gap-5">
        <Notices title={w.noticesTitle} items={w.notices} />
        <Step title={w.stepDeploy}>
          <DeployBlock deploy={NativeApi.deployWemp} onDeployed={() => void askBase()} />
          <Hint>{w.deployHint}</Hint>
        </Step>
        <Step title={w.stepAuth}>
          {done ? (
            <div className="flex flex-wrap items-center gap-3">
              <span className="inline-flex items-center gap-1.5 text-sm text-emerald-600 dark:text-emerald-400">
                <CheckCircle2 size={16} /> {w.qrDone}
              </span>
              <button type="button" className={smallButtonCls} disabled={qrBusy} onClick={() => void getQr()}>
                {w.rescan}
              </button>
            </div>
          ) : qr ? (
            <div className="flex items-center gap-4">
              <img
                src={qrImageSrc(qr, retry)}
                alt={w.qrWaiting}
                width={176}
                height={176}
                className="h-44 w-44 shrink-0 rounded-lg bg-white p-2"
                onError={() => {
                  if (retry < QR_RETRIES) retryTimer.current = setTimeout(() => setRetry((n) => Math.min(n + 1, QR_RETRIES)), 1000);
                }}
              />
              <p className="flex items-center gap-2 text-xs text-muted">
                <Loader2 size={14} className="shrink-0 animate-spin" />
                {w.qrWaiting}
              </p>
            </div>
          ) : (
            <div>
              <button type="button" className={buttonCls} disabled={qrBusy} onClick={() => void getQr()}>
                {qrBusy ? <Loader2 size={14} className="animate-spin" /> : null}
                {w.getQr}
              </button>
            </div>
          )}
          <ErrorLine text={loginError} />
        </Step>
        <Step title={w.stepAdd}>
          <div className="rounded-xl border border-line p-3">
            <div className="mb-2 flex items-center gap-2">
              <span className="flex-1 text-xs font-semibold text-ink">{w.shelfTitle}</span>
              <button type="button" className={smallButtonCls} disabled={shelfBusy || !done} onClick={() => void loadShelf()}>
                <RefreshCw size={12} className={shelfBusy ? "animate-spin" : ""} />
                {shelf === null ? w.shelfLoad : w.shelfRefresh}
              </button>
            </div>
            {!done ? (
              <Hint>{w.shelfNeedAuth}</Hint>
            ) : shelfBusy && shelf === null ? (
              <p className="flex items-center gap-2 text-xs text-muted">
                <Loader2 size={14} className="animate-spin" /> {w.shelfLoading}
              </p>
            ) : shelf && shelf.length === 0 ? (
              <Hint>{w.shelfEmpty}</Hint>
            ) : shelf ? (
              <ul className="flex max-h-48 flex-col gap-1 overflow-y-auto">
                {shelf.map((b) => (
                  <li key={b.book_id} className="flex items-center gap-2 rounded-lg px-1 py-1">
                    {b.cover ? (
                      <img src={b.cover} alt="" referrerPolicy="no-referrer" className="h-7 w-7 shrink-0 rounded-full object-cover" />
                    ) : (
                      <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-accent-soft text-xs font-semibold text-accent">
                        {(b.title.charAt(0) || "#").toUpperCase()}
                      </span>
                    )}
                    <span className="min-w-0 flex-1">
                      <span className="block truncate text-sm text-ink">{b.title}</span>
                      {b.intro ? <span className="block truncate text-[11px] text-muted">{b.intro}</span> : null}
                    </span>
                    {subscribed.has(b.book_id) ? (
                      <span className="inline-flex shrink-0 items-center gap-1 text-xs text-emerald-600 dark:text-emerald-400">
                        <Check size={12} /> {w.subscribed}
                      </span>
                    ) : (
                      <button
                        type="button"
                        className={smallButtonCls}
                        disabled={collecting !== null || props.busy}
                        onClick={() => void collect(b)}
                        aria-label={`${w.subscribe}: ${b.title}`}
                      >
                        {collecting === b.book_id ? <Loader2 size={12} className="animate-spin" /> : null}
                        {w.subscribe}
                      </button>
                    )}
                  </li>
                ))}
              </ul>
            ) : null}
            <ErrorLine text={shelfError} />
          </div>
          <form
            className="flex gap-2"
            onSubmit={(e) => {
              e.preventDefault();
              void addByLink();
            }}
          >
            <input
              value={link}
              onChange={(e) => setLink(e.target.value)}
              placeholder={w.linkPh}
              aria-label={w.linkAdd}
              spellCheck={false}
              className={fieldCls}
            />
            <button type="submit" className={buttonCls} disabled={linkBusy || !link.trim() || !done || props.busy}>
              {linkBusy ? <Loader2 size={14} className="animate-spin" /> : null}
              {w.linkAdd}
            </button>
          </form>
          <Hint>{w.linkHint}</Hint>
          <ErrorLine text={linkError} />
        </Step>
        <div className="text-center">
          <button type="button" className="text-xs font-medium text-accent hover:underline disabled:opacity-50" disabled={props.busy} onClick={() => void importAll()}>
            {w.importAll}
          </button>
        </div>
      </div>
    </ModalFrame>
  );
}

export function XSubscriptionDialog(props: QuickDialogProps) {
  const t = useTexts();
  const x = t.sidebar.xPanel;
  const [handle, setHandle] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [token, setToken] = useState("");
  const [ct0, setCt0] = useState("");
  const [configured, setConfigured] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saveMsg, setSaveMsg] = useState<{ ok: boolean; text: string } | null>(null);
  const [verifying, setVerifying] = useState(false);
  const [verify, setVerify] = useState<{ ok: boolean; text: string } | null>(null);

  useEffect(() => {
    if (!props.open) return;
    setSaveMsg(null);
    setVerify(null);
    NativeApi.getXAuth()
      .then((c) => setConfigured(!!c))
      .catch(() => {});
  }, [props.open]);

  const subscribe = async () => {
    if (props.busy || !handle.trim()) return;
    setError(null);
    const base = await NativeApi.serviceBaseUrl(BRIDGE_SERVICE.name, BRIDGE_SERVICE.containerPort, BRIDGE_SERVICE.fallbackPort).catch(
      () => BRIDGE_SERVICE.fallback,
    );
    const err = await props.subscribe(xUserFeed(base, handle));
    if (err) setError(err);
    else props.onClose();
  };

  const store = async (clear: boolean) => {
    if (saving) return;
    setSaving(true);
    setSaveMsg(null);
    setVerify(null);
    try {
      const text = clear ? await NativeApi.setXAuth("", "") : await NativeApi.setXAuth(token, ct0);
      setConfigured(!clear);
      if (clear) {
        setToken("");
        setCt0("");
      }
      // A save is confirmed in the interface's language; a clear shows what the native side did.
      setSaveMsg({ ok: true, text: clear ? text : x.authSaved });
    } catch (err) {
      setSaveMsg({ ok: false, text: errorText(err) });
    } finally {
      setSaving(false);
    }
  };

  const runVerify = async () => {
    if (verifying) return;
    setVerifying(true);
    setVerify(null);
    try {
      setVerify({ ok: true, text: await NativeApi.testXAuth() });
    } catch (err) {
      setVerify({ ok: false, text: errorText(err) });
    } finally {
      setVerifying(false);
    }
  };

  return (
    <ModalFrame
      open={props.open}
      title={x.title}
      icon={
        <LogoTile>
          <XGlyph size={15} />
        </LogoTile>
      }
      headerExtra={<DockerStatusPill />}
      onClose={props.onClose}
      closeLabel={x.title}
      widthClass="max-w-[500px]"
      keepPopover
    >
      <div className="flex flex-col gap-5">
        <Notices title={x.noticesTitle} items={x.notices} />
        <Step title={x.stepDeploy}>
          <DeployBlock deploy={NativeApi.deployRssbridge} />
          <Hint>{x.deployHint}</Hint>
        </Step>
        <Step title={x.stepImport}>
          <form
            className="flex gap-2"
            onSubmit={(e) => {
              e.preventDefault();
              void subscribe();
            }}
          >
            <input
              value={handle}
              onChange={(e) => setHandle(e.target.value)}
              placeholder={x.handlePh}
              aria-label={x.stepImport}
              spellCheck={false}
              className={fieldCls}
            />
            <button type="submit" className={buttonCls} disabled={props.busy || !handle.trim()}>
              {props.busy ? <Loader2 size={14} className="animate-spin" /> : null}
              {x.subscribe}
            </button>
          </form>
          <ErrorLine text={error} />
        </Step>
        <Step
          title={x.authTitle}
          badge={
            configured ? (
              <span className="shrink-0 rounded-full bg-emerald-500/15 px-2 py-0.5 text-[11px] font-medium text-emerald-700 dark:text-emerald-300">
                {x.authConfigured}
              </span>
            ) : null
          }
        >
          <Hint>{x.authHint}</Hint>
          <div className="flex flex-col gap-2 sm:flex-row">
            <input
              type="password"
              value={token}
              onChange={(e) => setToken(e.target.value)}
              placeholder={x.authTokenPh}
              aria-label={x.authTokenPh}
              spellCheck={false}
              autoComplete="off"
              className={fieldCls}
            />
            <input
              type="password"
              value={ct0}
              onChange={(e) => setCt0(e.target.value)}
              placeholder={x.ct0Ph}
              aria-label={x.ct0Ph}
              spellCheck={false}
              autoComplete="off"
              className={fieldCls}
            />
          </div>
          <div className="flex flex-wrap items-center gap-2">
            <button type="button" className={buttonCls} disabled={saving || !token.trim() || !ct0.trim()} onClick={() => void store(false)}>
              {x.authSave}
            </button>
            {configured ? (
              <>
                <button type="button" className={smallButtonCls} disabled={verifying || saving} onClick={() => void runVerify()}>
                  {verifying ? <Loader2 size={12} className="animate-spin" /> : null}
                  {verifying ? x.authTesting : x.authTest}
                </button>
                <button type="button" className={smallButtonCls} disabled={saving} onClick={() => void store(true)}>
                  {x.authClear}
                </button>
              </>
            ) : null}
          </div>
          {saveMsg ? (
            <p className={`text-xs [overflow-wrap:anywhere] ${saveMsg.ok ? "text-muted" : "text-accent"}`}>{saveMsg.text}</p>
          ) : null}
          {verify ? (
            <p className={`text-xs [overflow-wrap:anywhere] ${verify.ok ? "text-emerald-600 dark:text-emerald-400" : "text-accent"}`}>{verify.text}</p>
          ) : null}
        </Step>
      </div>
    </ModalFrame>
  );
}
