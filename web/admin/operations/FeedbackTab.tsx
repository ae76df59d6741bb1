// "Feedbacks synthèses": the users' ratings of their summaries, filtered
// by the lowest and highest note as chosen.

import { useCallback, useEffect, useId, useRef, useState } from "react";

import { formatDateTime } from "../../ui/format";
import { integrationsService as defaultService, type IntegrationsService } from "./integrationsService";
import type { Feedback } from "./integrations";
import { feedbackTexts as T } from "./texts";
import { refusalText } from "../users/users";
import type { UsersList } from "../users/useUsersList";

const NOTES = ["", "1", "2", "3", "4", "5"] as const;

function Stars({ rating }: { rating: number }) {
  return (
    <span className="feedback-stars" role="img" aria-label={T.stars(rating)}>
      {[1, 2, 3, 4, 5].map((star) => (
        <span key={star} className={star <= rating ? "feedback-star feedback-star--on" : "feedback-star"} aria-hidden="true">
          ★
        </span>
      ))}
    </span>
  );
}

export default function FeedbackTab({ list, service = defaultService }: { list: Pick<UsersList, "reload" | "loading">; service?: IntegrationsService }) {
  const ids = useId();
  const [minRating, setMinRating] = useState("");
  const [maxRating, setMaxRating] = useState("");
  const [feedbacks, setFeedbacks] = useState<Feedback[]>([]);
  const [failure, setFailure] = useState<string | null>(null);
  const read = useRef(0);

  const load = useCallback(() => {
    const mine = ++read.current;
    service.listFeedback(minRating, maxRating).then(
      (found) => {
        if (mine !== read.current) return;
        setFeedbacks(found);
        setFailure(null);
      },
      (error: unknown) => {
        if (mine === read.current) setFailure(refusalText(error, T.failed));
      },
    );
  }, [service, minRating, maxRating]);

  useEffect(() => {
    void Promise.resolve().then(load);
  }, [load]);

  const note = (id: string, label: string, value: string, change: (value: string) => void) => (
    <label htmlFor={id}>
      {label}{" "}
      <select id={id} className="admin-input admin-input--narrow" value={value} onChange={(event) => change(event.target.value)}>
        {NOTES.map((n) => (
          <option key={n} value={n}>
            {n === "" ? T.none : `${n} ★`}
          </option>
        ))}
      </select>
    </label>
  );

  return (
    <section className="admin-card">
      <h2>{T.title}</h2>
      <div className="admin-toolbar">
        {note(`${ids}-min`, T.minRating, minRating, setMinRating)}
        {note(`${ids}-max`, T.maxRating, maxRating, setMaxRating)}
        <button
          type="button"
          className="admin-button"
          disabled={list.loading}
          onClick={() => {
            load();
            void list.reload();
          }}
        >
          {T.refresh}
        </button>
      </div>
      {list.loading ? (
        <span className="admin-spinner" aria-label={T.refresh} />
      ) : failure !== null ? (
        <div className="admin-error" role="alert">
          <p>{T.failed}</p>
          <p>{failure}</p>
          <p>{T.migration}</p>
        </div>
      ) : feedbacks.length === 0 ? (
        <p>{T.empty}</p>
      ) : (
        <ul className="feedback-list">
          {feedbacks.map((feedback) => (
            <li key={feedback.id} className="feedback-item">
              <Stars rating={feedback.rating ?? 0} />
              <p className="feedback-item__title">{feedback.meeting_title || T.untitled}</p>
              <p className="feedback-item__meta">
                {feedback.user_name || feedback.user_email || ""} • {feedback.created_at ? formatDateTime(new Date(feedback.created_at)) : ""}
              </p>
              {feedback.comment ? <p className="feedback-item__comment">{`"${feedback.comment}"`}</p> : null}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
