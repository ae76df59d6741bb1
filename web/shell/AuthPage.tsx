// The sign-in page at "/auth": sign-in, registration, forgotten password and
// e-mail verification, the providers through the system browser, and the
// strip that says when the backend cannot be reached. Every success ends in
// a full reload of "/" that starts a fresh desktop session.

import { useEffect, useRef, useState, type SyntheticEvent, type ReactNode } from "react";
import { useLocation } from "react-router";

import { API_BASE_URL } from "./backend";
import { initiateProviderLogin, loginUser, registerUser, requestPasswordReset, sendVerificationCode, verifyEmail, type Provider } from "./authService";
import { reportFrontendReady } from "./frontendReady";
import { setSessionToken } from "./session";
import { useServerProbe } from "./serverProbe";
import { SESSION_FLAG } from "./storageReset";
import { texts } from "./texts";

const t = texts.auth;
export const PROVIDER_PENDING_MS = 180_000;
export const VERIFIED_PAUSE_MS = 1_500;

type View = "login" | "register" | "forgot-password" | "email-verification";

function signedIn(): void {
  try {
    sessionStorage.removeItem(SESSION_FLAG);
  } catch {
    // nothing to remove
  }
  window.location.replace("/");
}

function navigationError(state: unknown): string | null {
  const error = typeof state === "object" && state !== null ? (state as { error?: unknown }).error : undefined;
  return typeof error === "string" ? error : null;
}

function detailOf(error: unknown): string | null {
  const detail = typeof error === "object" && error !== null ? (error as { detail?: unknown }).detail : undefined;
  return typeof detail === "string" && detail ? detail : null;
}

function messageOf(error: unknown): string | null {
  return error instanceof Error && error.message ? error.message : null;
}

function loginError(error: unknown): string {
  const message = messageOf(error);
  return detailOf(error) ?? (message && !message.includes("Not Found") ? message : t.wrongCredentials);
}

function Field(props: { id: string; label: string; type?: string; placeholder?: string; value: string; onChange: (value: string) => void; autoComplete?: string; inputMode?: "numeric" }) {
  const [shown, setShown] = useState(false);
  const password = props.type === "password";
  return (
    <div className="auth-field">
      <label htmlFor={props.id}>{props.label}</label>
      <input
        id={props.id}
        type={password && shown ? "text" : (props.type ?? "text")}
        placeholder={props.placeholder}
        value={props.value}
        autoComplete={props.autoComplete}
        inputMode={props.inputMode}
        required
        onChange={(event) => props.onChange(event.target.value)}
      />
      {password ? (
        <button type="button" className="auth-eye" onClick={() => setShown(!shown)} aria-pressed={shown}>
          {shown ? t.hidePassword : t.showPassword}
        </button>
      ) : null}
    </div>
  );
}

// A form's end: its error or success, then its submit button, which says
// the work under way.
function Submission({ error, success, busy, disabled, words }: { error: string; success: string; busy: boolean; disabled: boolean; words: { submit: string; busy: string } }) {
  return (
    <>
      <div role="alert" className="auth-error">
        {error}
      </div>
      <div role="status" className="auth-success">
        {error ? "" : success}
      </div>
      <button type="submit" className="kit-button kit-button--primary" disabled={disabled}>
        {busy ? words.busy : words.submit}
      </button>
    </>
  );
}

function Providers(props: { register: boolean; pending: Provider | null; disabled: boolean; start: (provider: Provider) => void; cancel: () => void }) {
  const label = (provider: Provider) => {
    if (props.pending === provider) return provider === "google" ? t.googlePending : t.proConnectPending;
    if (provider === "google") return t.google;
    return props.register ? t.proConnectRegister : t.proConnectLogin;
  };
  return (
    <div className="auth-providers">
      <p className="auth-separator">{t.or}</p>
      {(["google", "proconnect"] as const).map((provider) => (
        <button key={provider} type="button" className="kit-button kit-button--secondary" disabled={props.disabled || props.pending !== null} onClick={() => props.start(provider)}>
          {provider === "proconnect" ? <img src="/img/logoProConnect.svg" alt="" /> : null}
          {props.pending === provider ? <span className="spinner" aria-hidden="true" /> : null}
          {label(provider)}
        </button>
      ))}
      {props.pending ? (
        <p>
          {t.providerPending}{" "}
          <button type="button" className="auth-link" onClick={props.cancel}>
            {t.providerCancel}
          </button>
        </p>
      ) : null}
    </div>
  );
}

function Heading({ title, line, children }: { title: string; line: string; children?: ReactNode }) {
  return (
    <header>
      <h1>{title}</h1>
      <p>
        {line}
        {children}
      </p>
    </header>
  );
}

export default function AuthFormWrapper() {
  const location = useLocation();
  const server = useServerProbe(API_BASE_URL);
  const [view, setView] = useState<View>("login");
  const [error, setError] = useState(() => navigationError(location.state) ?? "");
  const [success, setSuccess] = useState("");
  const [busy, setBusy] = useState(false);
  const [pending, setPending] = useState<Provider | null>(null);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [fullName, setFullName] = useState("");
  const [code, setCode] = useState("");
  const pendingTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const offline = server.state === "offline";

  // An error handed over by a navigation to this page while it is shown.
  const [handedState, setHandedState] = useState<unknown>(location.state);
  if (location.state !== handedState) {
    setHandedState(location.state);
    const handed = navigationError(location.state);
    if (handed) {
      setError(handed);
      setSuccess("");
    }
  }

  // An error handed over by the navigation is shown once, then dropped
  // from the history entry.
  useEffect(() => {
    if (navigationError(location.state)) window.history.replaceState(null, "");
  }, [location.state]);

  const clearPending = () => {
    clearTimeout(pendingTimer.current);
    setPending(null);
  };
  useEffect(() => () => clearTimeout(pendingTimer.current), []);
  // The sign-in page is the interface drawn: the program's watchdog stays quiet.
  useEffect(() => reportFrontendReady(), []);

  const show = (next: View) => {
    clearPending();
    setError("");
    setSuccess("");
    setView(next);
  };

  const startProvider = (provider: Provider) => {
    setError("");
    setPending(provider);
    clearTimeout(pendingTimer.current);
    pendingTimer.current = setTimeout(() => setPending(null), PROVIDER_PENDING_MS);
    initiateProviderLogin(provider).catch((failure: unknown) => {
      setError(messageOf(failure) ?? t.connectionError);
      clearPending();
    });
  };

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };

  const submitLogin = () =>
    run(async () => {
      setError("");
      setSuccess("");
      try {
        await loginUser({ username: email, password });
        signedIn();
      } catch (failure) {
        setError(loginError(failure));
      }
    });

  const submitRegister = () =>
    run(async () => {
      setError("");
      setSuccess("");
      if (password !== confirm) return setError(t.passwordsDiffer);
      if (password.length < 8) return setError(t.passwordTooShort);
      try {
        await registerUser({ full_name: fullName, email, password });
        setView("email-verification");
        setSuccess(t.codeSent);
      } catch (failure) {
        setError(messageOf(failure) ?? detailOf(failure) ?? t.registerFailed);
      }
    });

  const submitCode = () =>
    run(async () => {
      setError("");
      setSuccess("");
      try {
        const answer = await verifyEmail(email, code);
        if (!answer.success) return setError(answer.message || t.verificationError);
        if (typeof answer.access_token === "string" && answer.access_token) await setSessionToken(answer.access_token);
        setSuccess(t.verified);
        setTimeout(() => {
          setView("login");
          signedIn();
        }, VERIFIED_PAUSE_MS);
      } catch (failure) {
        setError(messageOf(failure) ?? t.verificationError);
      }
    });

  const resendCode = () =>
    run(async () => {
      setError("");
      try {
        await sendVerificationCode(email);
        setSuccess(t.codeResent);
      } catch (failure) {
        setError(messageOf(failure) ?? t.sendCodeFailed);
      }
    });

  const submitReset = () =>
    run(async () => {
      setError("");
      setSuccess("");
      try {
        const answer = await requestPasswordReset(email);
        if (answer.success) setSuccess(t.resetSent);
        else setError(answer.message ?? "");
      } catch (failure) {
        setError(messageOf(failure) ?? t.resetFailed);
      }
    });

  const submitted = (action: () => Promise<void>) => (event: SyntheticEvent) => {
    event.preventDefault();
    void action();
  };

  const emailField = <Field id="auth-email" label={t.email} type="email" placeholder={t.emailPlaceholder} value={email} onChange={setEmail} autoComplete="email" />;
  // A link to another of the page's forms.
  const viewLink = (next: View, label: string, disabled = false) => (
    <button type="button" className="auth-link" disabled={disabled} onClick={() => show(next)}>
      {label}
    </button>
  );
  const providers = (register: boolean) => <Providers register={register} pending={pending} disabled={busy} start={startProvider} cancel={clearPending} />;

  return (
    <main className="auth-page">
      <section className="auth-form" data-server={server.state}>
        {offline ? (
          <div className="auth-offline" role="alert">
            <span>{server.message}</span>
            <button type="button" className="kit-button kit-button--secondary" onClick={server.retry}>
              {t.retry}
            </button>
          </div>
        ) : null}

        {view === "login" ? (
          <form onSubmit={submitted(submitLogin)} noValidate>
            <Heading title={t.login.title} line={t.login.line} />
            {emailField}
            <Field id="auth-password" label={t.password} type="password" placeholder={t.passwordPlaceholder} value={password} onChange={setPassword} autoComplete="current-password" />
            {viewLink("forgot-password", t.forgotLink)}
            <Submission error={error} success={success} busy={busy} disabled={busy || offline} words={t.login} />
            {providers(false)}
            <p>
              {t.noAccount} {viewLink("register", t.createAccount, offline)}
            </p>
          </form>
        ) : null}

        {view === "register" ? (
          <form onSubmit={submitted(submitRegister)} noValidate>
            <Heading title={t.register.title} line={t.register.line} />
            <Field id="auth-name" label={t.fullName} placeholder={t.fullNamePlaceholder} value={fullName} onChange={setFullName} autoComplete="name" />
            {emailField}
            <Field id="auth-password" label={t.password} type="password" placeholder={t.newPasswordPlaceholder} value={password} onChange={setPassword} autoComplete="new-password" />
            <Field id="auth-confirm" label={t.confirmPassword} type="password" placeholder={t.confirmPasswordPlaceholder} value={confirm} onChange={setConfirm} autoComplete="new-password" />
            <Submission error={error} success={success} busy={busy} disabled={busy || offline} words={t.register} />
            {providers(true)}
            <p>
              {t.haveAccount} {viewLink("login", t.signIn)}
            </p>
          </form>
        ) : null}

        {view === "forgot-password" ? (
          <form onSubmit={submitted(submitReset)} noValidate>
            <Heading title={t.forgot.title} line={t.forgot.line} />
            {emailField}
            <Submission error={error} success={success} busy={busy} disabled={busy || !email} words={t.forgot} />
            {viewLink("login", t.backToLogin)}
          </form>
        ) : null}

        {view === "email-verification" ? (
          <form onSubmit={submitted(submitCode)} noValidate>
            <Heading title={t.verify.title} line={t.verify.line}>
              {" "}
              <strong>{email}</strong>
            </Heading>
            <Field
              id="auth-code"
              label={t.code}
              placeholder="000000"
              value={code}
              onChange={(value) => setCode(value.replace(/\D/g, "").slice(0, 6))}
              autoComplete="one-time-code"
              inputMode="numeric"
            />
            {code.length < 6 ? <p>{t.codeIncomplete}</p> : null}
            <Submission error={error} success={success} busy={busy} disabled={busy || code.length < 6} words={t.verify} />
            <p>
              {t.noCode}
              <button type="button" className="auth-link" onClick={() => void resendCode()}>
                {t.resend}
              </button>
            </p>
            {viewLink("login", t.back)}
          </form>
        ) : null}
      </section>
      <footer className="auth-footer">© {new Date().getFullYear()} Vantrel</footer>
    </main>
  );
}
